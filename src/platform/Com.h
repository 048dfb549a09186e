// Com.h — counted references for every platform object.
//
// Owns: the reference count of each surface, clipper, device and factory.
// Promises: an object is destroyed when its last reference is released;
// Release returns the count left. Every Release is reported to an optional
// observer (name and count left), so a caller can check that each object was
// released exactly once and in which order. Releasing past zero is a caller's
// bug and is not guarded against.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/DXTypes.h"

namespace platform {

// Receives every Release: the object's name ("Device", "Surface", ...), the
// references left, and whether the call came from inside another object's
// destruction (an object giving up what it held) rather than from its owner.
using ReleaseObserver = std::function<void(const std::string& name, uint32_t refsLeft, bool nested)>;
void SetReleaseObserver(ReleaseObserver observer);

// Objects alive right now, across all kinds.
int LiveObjectCount();

}  // namespace platform

class IUnknown {
 public:
  IUnknown(const IUnknown&) = delete;
  IUnknown& operator=(const IUnknown&) = delete;

  uint32_t AddRef();
  uint32_t Release();
  virtual HRESULT QueryInterface(REFIID iid, void** out);

  uint32_t RefCount() const { return refs_; }
  const std::string& DebugName() const { return name_; }
  void SetDebugName(std::string name) { name_ = std::move(name); }

 protected:
  explicit IUnknown(std::string name);
  virtual ~IUnknown();

 private:
  uint32_t refs_ = 1;
  std::string name_;
};

// Releases *p if set and empties it, as the owning fields of the world do.
template <typename T>
void SafeRelease(T*& p) {
  if (p) {
    T* held = p;
    p = nullptr;
    held->Release();
  }
}
