// When a write of the setup engine counts as done.
#pragma once

#include <cstdint>
#include <string>

namespace vgengine {

// Why one write of `size` bytes failed, or empty text when it wrote them all. `succeeded`
// and `written` are what the system call reported, `systemText` its error text. A call
// that reports success for fewer bytes is a failure too: the file would be cut short.
std::string WriteFailure(bool succeeded, std::uint64_t written, std::uint64_t size,
                         const std::string& systemText);

}  // namespace vgengine
