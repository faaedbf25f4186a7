#include "platform/terminal.h"

#include <io.h>

#include "platform/win32/sdk.h"

namespace veltrane {

bool IsInteractiveTerminal(std::FILE* stream) {
  const intptr_t handle = ::_get_osfhandle(::_fileno(stream));
  if (handle == -1) return false;
  // Only a console answers GetConsoleMode; "NUL" and pipes do not.
  DWORD mode = 0;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

}  // namespace veltrane
