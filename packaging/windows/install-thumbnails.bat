@echo off
rem install-thumbnails.bat: registers tessly-wic.dll, which must stand
rem beside it, with the Windows Imaging Component (regsvr32), so that
rem Explorer shows thumbnails of MDA and MDP files and Windows' photo
rem viewers open them. The decoder is registered for every user of the
rem machine, which needs administrator rights: right-click the file and
rem choose "Run as administrator". uninstall-thumbnails.bat undoes it.
setlocal
rem Started from Explorer (a double click, or Run as administrator), cmd's
rem command line is C:\...\cmd.exe /c ""C:\...\install-thumbnails.bat" ", and the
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
  echo install-thumbnails: tessly-wic.dll is not beside install-thumbnails.bat. 1>&2
  set "status=1"
  goto end
)
"%SystemRoot%\System32\regsvr32.exe" /s "%dll%"
if errorlevel 1 (
  echo install-thumbnails: tessly-wic.dll could not be registered: this needs administrator rights. Right-click install-thumbnails.bat and choose "Run as administrator". 1>&2
  set "status=1"
  goto end
)
echo install-thumbnails: Explorer now shows thumbnails of MDA and MDP files, and Windows' photo viewers open them.
echo If Explorer still shows none, run "ie4uinit -show" or sign out and in again.

:end
if defined explorer (
  echo.
  pause
)
exit /b %status%
