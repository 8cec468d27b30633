// Windows side of the platform seam (not built on this machine). Each function maps to the system
// call the shell uses there:
//   random_bytes         ProcessPrng
//   app_data_dir         the roaming application-data known folder joined with the identifier
//   idle_milliseconds    GetLastInputInfo (cbSize = 8) and GetTickCount; the difference is taken
//                        modulo 2^32 (see src/idle.hpp, elapsed_ticks); a failing query gives nothing
//   display_available    always true (a desktop session has its window station)
//   gpu_available        true (Direct3D or WARP is always there)
//   running_as_root      false: the engine's sandbox works for administrators there
//   open_with_default    ShellExecuteW with the "open" verb
//   start_detached       ShellExecuteW shown normally; an .msi package through msiexec.exe with
//                        /i <package> /passive /promptrestart AUTOLAUNCHAPP=True, an .exe with /P /UPDATE
//   run_on_thread        CreateThread with the stack size, SetThreadDescription for the name
//   fail_fast            __fastfail(7) (FAST_FAIL_FATAL_APP_EXIT)
//   exit_process         fflush(stdout), then ExitProcess(code)
//   executable_path      GetModuleFileNameW(nullptr)
//   write_private_file   CreateFileW of a temporary file beside the target with an owner-only
//                        security descriptor, FlushFileBuffers, then MoveFileExW(REPLACE_EXISTING)
//   make_private_temp_dir GetTempPath2W, then CreateDirectoryW of a random name, owner-only
// The default window icon comes from the executable's icon group 32512 there.
#error "The Windows platform layer is not part of this build."
