// The window program: starts the application object, creates the main
// window and runs the message loop until the window is closed.

#include "platform/win32/sdk.h"
// After <windows.h>, which they need.
#include <commctrl.h>
#include <ole2.h>

#include "frontend/application.h"
#include "frontend/main_form.h"
#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int show_command) {
  using namespace veltrane;

  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_BAR_CLASSES | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
  // The new-style folder dialog needs OLE on this thread.
  const HRESULT ole = OleInitialize(nullptr);

  Application.Initialize();
  Application.Title = "Veltrane";

  TForm1 form(SystemPlatform());
  Form1 = &form;
  form.Create(show_command);
  Application.Run();
  // Destroying the window writes the settings; a refusal is reported there.
  form.Destroy();
  Form1 = nullptr;
  Application.DestroyHandle();

  if (SUCCEEDED(ole)) OleUninitialize();
  return 0;
}
