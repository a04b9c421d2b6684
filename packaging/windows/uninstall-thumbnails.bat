@echo off
rem uninstall-thumbnails.bat: removes what install-thumbnails.bat registered
rem (regsvr32 /u on tessly-wic.dll, beside it): MDA and MDP files have no
rem thumbnails again, and the DLL may be deleted. Like the install, it needs
rem administrator rights: right-click the file and choose "Run as
rem administrator".
setlocal
rem Started from Explorer (a double click, or Run as administrator), cmd's
rem command line is C:\...\cmd.exe /c ""C:\...\uninstall-thumbnails.bat" ", and the
rem window would close before its message is read: it waits for a key
rem then. Its quotes are made # first, so that none of it is taken for
rem syntax; where cmd has no CMDCMDLINE (Wine), the second line drops a
rem stray quote.
set "explorer="
set "line=%cmdcmdline:"=#%"
set "line=%line:"=%"
if /i not "%line:/c ##=%"=="%line%" set "explorer=1"
set "line="
set "dll=%~dp0tessly-wic.dll"
set "status=0"
if not exist "%dll%" (
  echo uninstall-thumbnails: tessly-wic.dll is not beside uninstall-thumbnails.bat. 1>&2
  set "status=1"
  goto end
)
"%SystemRoot%\System32\regsvr32.exe" /s /u "%dll%"
if errorlevel 1 (
  echo uninstall-thumbnails: tessly-wic.dll could not be unregistered: this needs administrator rights. Right-click uninstall-thumbnails.bat and choose "Run as administrator". 1>&2
  set "status=1"
  goto end
)
echo uninstall-thumbnails: MDA and MDP files have no thumbnails from tessly any more.

:end
if defined explorer (
  echo.
  pause
)
exit /b %status%
