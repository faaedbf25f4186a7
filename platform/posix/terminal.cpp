/*
 * Asks isatty about the descriptor beneath a stdio stream.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace veltrane {

bool IsInteractiveTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

}  // namespace veltrane
