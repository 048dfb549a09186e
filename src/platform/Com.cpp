#include "platform/Com.h"

namespace {
platform::ReleaseObserver g_observer;
int g_live = 0;
}  // namespace

namespace platform {
void SetReleaseObserver(ReleaseObserver observer) { g_observer = std::move(observer); }
int LiveObjectCount() { return g_live; }
}  // namespace platform

IUnknown::IUnknown(std::string name) : name_(std::move(name)) { ++g_live; }
IUnknown::~IUnknown() { --g_live; }

uint32_t IUnknown::AddRef() { return ++refs_; }

uint32_t IUnknown::Release() {
  static int depth = 0;  // > 0 while an object being destroyed releases what it held
  const uint32_t left = --refs_;
  if (g_observer) g_observer(name_, left, depth > 0);
  if (left == 0) {
    ++depth;
    delete this;
    --depth;
  }
  return left;
}

HRESULT IUnknown::QueryInterface(REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}
