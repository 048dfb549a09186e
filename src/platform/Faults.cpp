#include "platform/Faults.h"

#include <map>

namespace {
std::map<std::string, HRESULT>& Table() {
  static std::map<std::string, HRESULT> table;
  return table;
}
}  // namespace

namespace platform {
void InjectFault(const std::string& operation, HRESULT code) { Table()[operation] = code; }
void ClearFaults() { Table().clear(); }
HRESULT InjectedFault(const std::string& operation) {
  auto& t = Table();
  if (t.empty()) return DD_OK;
  auto it = t.find(operation);
  return it == t.end() ? DD_OK : it->second;
}
}  // namespace platform
