/*
 * Turns what one write call reported into the reason it failed, or into empty text when every byte
 * was written.
 */
#include "write_rules.h"

namespace vgengine {

std::string WriteFailure(bool succeeded, std::uint64_t written, std::uint64_t size,
                         const std::string& systemText) {
  // Empty text would read as success, so a failure without system text still gets a reason.
  if (!succeeded) return systemText.empty() ? std::string("the write failed") : systemText;
  if (written != size) {
    return "only " + std::to_string(written) + " of " + std::to_string(size) +
           " bytes could be written";
  }
  return std::string();
}

}  // namespace vgengine
