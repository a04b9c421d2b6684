@echo off
rem convert-all.bat: converts MDA and MDP pictures into PNG images, with -d
rem (the proportions the PCW showed), so that a double click shows them, and
rem the pictures on .dsk disk images into a folder named after each image
rem (DISK1.DSK into DISK1, user area U's pictures into DISK1\U). Keep it
rem beside tessly-png.exe and tessly-disk.exe.
rem
rem   convert-all.bat                 the current folder and those below it
rem   convert-all.bat FOLDER|FILE...  each folder (and those below it), and
rem                                   each .mda, .mdp or .dsk file, named
rem
rem Folders and files dropped on it in Explorer come as arguments; started
rem from Explorer with none, it says to drop a folder on it. Started from
rem Explorer, it waits for a key before its window closes.
rem
rem SCREEN.MDA becomes SCREEN.png; when SCREEN.MDA and SCREEN.MDP stand in
rem one folder, each keeps its whole name: SCREEN.MDA.png and SCREEN.MDP.png.
rem Each image is written under a temporary name and renamed only when the
rem conversion succeeded and nothing (a folder, a file that may not be
rem replaced) keeps it from its place; an image made by an earlier run is
rem replaced. A picture named as a device (CON.MDA) converts as any other
rem in a folder scanned. Each failed file is named (a picture on a disk
rem image by tessly-disk, with its user area). It ends by saying
rem how many pictures it converted and where, and which files failed; the
rem exit code is 1 when any failed. TESSLY_MAX_PIXELS bounds each picture.
rem
rem The names of the files found reach the commands only through
rem for-variables, which cmd expands after it has read the line, so that
rem % & ( ) ^ ! ; and spaces in a name are taken as they stand; never through
rem %variables% or call. The names given as arguments are expanded inside
rem quotes only.
setlocal DisableDelayedExpansion
set "TESSLY_MAX_PIXELS=67108864"
set "bin=%~dp0"
set "converted=0"
set "discs=0"
set "failed=0"

rem Started from Explorer (a double click, or files dropped on it), cmd's
rem command line is: C:\...\cmd.exe /c ""C:\...\convert-all.bat" ...". Its
rem quotes are made # first, so that none of it is taken for syntax. Where
rem cmd has no CMDCMDLINE (Wine), that leaves a stray quote behind, which
rem the second line drops.
set "explorer="
set "line=%cmdcmdline:"=#%"
set "line=%line:"=%"
if /i not "%line:/c ##=%"=="%line%" set "explorer=1"
set "line="

if "%~1"=="" if defined explorer (
  echo Drop a folder of MDA and MDP pictures or .dsk disk images on
  echo convert-all.bat to convert them into PNG images; pictures and disk
  echo images can be dropped on it too.
  echo.
  pause
  exit /b 1
)

rem The folders converted and the files that failed, for the report, in a
rem folder of their own.
:make_lists
set "lists=%TEMP%\tessly-convert-all-%RANDOM%%RANDOM%"
if exist "%lists%" goto make_lists
mkdir "%lists%"
if not exist "%lists%\" (
  >&2 echo convert-all: cannot make a folder in %%TEMP%%
  exit /b 1
)
type nul > "%lists%\converted"
type nul > "%lists%\failed"

set "only="
if not "%~1"=="" goto next_argument
call :scan
if not "%converted% %discs%"=="0 0" for %%a in ("%CD%") do echo   %%~fa and the folders below it>> "%lists%\converted"
goto report

rem Each argument: a folder is scanned as the current folder is; a picture
rem or a disk image is converted by a scan of its folder that takes it only.
:next_argument
if "%~1"=="" goto report
set "before=%converted% %discs%"
set "kind="
for %%a in ("%~f1") do (
  if /i "%%~xa"==".mda" set "kind=file"
  if /i "%%~xa"==".mdp" set "kind=file"
  if /i "%%~xa"==".dsk" set "kind=file"
  if not exist "%%~fa" set "kind=missing"
  if "%%~dpa"=="\\.\" set "kind=device"
  set "attributes=%%~aa"
)
if "%attributes:~0,1%"=="d" goto argument_folder
if "%kind%"=="file" goto argument_file
if "%kind%"=="device" goto argument_unread
set "why=not an .mda, .mdp or .dsk file"
if "%kind%"=="missing" set "why=not found"
for %%a in ("%~f1") do (
  >&2 echo not converted: %%~fa ^(%why%^)
  >> "%lists%\failed" echo   %%~fa ^(%why%^)
)
set /a failed+=1
shift
goto next_argument

:argument_folder
pushd "%~f1"
set "only="
call :scan
popd
if not "%before%"=="%converted% %discs%" for %%a in ("%~f1") do echo   %%~fa and the folders below it>> "%lists%\converted"
shift
goto next_argument

:argument_file
set "tried=%converted% %discs% %failed%"
set "entered="
pushd "%~dp1" 2> nul && set "entered=1"
if not defined entered goto argument_unread
set "only=%~f1"
call :scan
popd
if not "%before%"=="%converted% %discs%" for %%a in ("%~f1") do echo   %%~dpa>> "%lists%\converted"
if "%tried%"=="%converted% %discs% %failed%" goto argument_unread
shift
goto next_argument

rem A file named that was neither converted nor failed: a name Windows
rem takes for a device (CON.MDA) reaches a batch file as the device, and its
rem folder, scanned, converts it.
:argument_unread
for %%a in ("%~1") do (
  >&2 echo not converted: %%~a ^(not read as named: drop the folder that holds it^)
  >> "%lists%\failed" echo   %%~a ^(not read as named: drop the folder that holds it^)
)
set /a failed+=1
shift
goto next_argument

:report
echo.
set "what="
if %converted% equ 1 set "what=1 picture converted into a PNG image beside it"
if %converted% gtr 1 set "what=%converted% pictures converted, each into a PNG image beside it"
if defined what if %discs% gtr 0 set "what=%what%, and "
if %discs% equ 1 set "what=%what%1 disk image converted into a folder named after it"
if %discs% gtr 1 set "what=%what%%discs% disk images converted, each into a folder named after it"
if defined what (
  echo convert-all: %what%, in:
  type "%lists%\converted"
)
if %converted% equ 0 if %discs% equ 0 if %failed% equ 0 echo convert-all: found no .mda, .mdp or .dsk file to convert.
if %failed% gtr 0 (
  echo convert-all: %failed% not converted:
  type "%lists%\failed"
)
rd /s /q "%lists%"
set "status=0"
if %failed% gtr 0 set "status=1"
if defined explorer (
  echo.
  pause
)
exit /b %status%

rem The pictures and disk images in the current folder and those below it,
rem or only the file %only%.
:scan
for /r %%d in (x) do (
  rem Each folder in turn, entered, so that the names found are the names as
  rem they stand (a full path to CON.MDA would be taken for the device CON).
  rem The last name, ~tessly-none, taken by no test below, keeps the list from
  rem being empty: with none, Wine's cmd skips the rest of this block.
  set "entered="
  pushd "%%~dpd" 2> nul && set "entered=1"
  if defined entered for %%f in (*.mda *.mdp ~tessly-none) do (
    rem A wildcard matches short names too (x.mdax is X~1.MDA): the type is
    rem checked again. A name Windows takes for a device (CON.MDA, aux.mda)
    rem loses its extension to it: such a picture is taken as found, and its
    rem image written through \\?\, where no name is a device.
    set "take="
    set "device="
    set "twin="
    set "made="
    set "bad="
    if /i "%%~xf"==".mda" set "take=1"
    if /i "%%~xf"==".mdp" set "take=1"
    if /i not "%%~nxf"=="%%f" set "take=1"
    if /i not "%%~nxf"=="%%f" set "device=1"
    if defined only if /i not "%%~dpd%%f"=="%only%" set "take="
    if /i "%%~xf"==".mda" if exist "%%~nf.mdp" set "twin=1"
    if /i "%%~xf"==".mdp" if exist "%%~nf.mda" set "twin=1"
    if defined device if /i "%%f"=="%%~nf.mda" if exist "\\?\%%~dpd%%~nf.mdp" set "twin=1"
    if defined device if /i "%%f"=="%%~nf.mdp" if exist "\\?\%%~dpd%%~nf.mda" set "twin=1"
    rem The image is made under a temporary name that never begins with the
    rem picture's own name, which may be a device: ~tessly-CON.png.part.
    if defined take "%bin%tessly-png.exe" -d -- "%%~dpd%%f" > "~tessly-%%~nxf.png.part"
    if defined take if errorlevel 1 set "bad=1"
    if defined take if not exist "~tessly-%%~nxf.png.part" set "bad=1"
    if defined take if not defined bad set "made=1"
    rem A folder where the image would go would take it in: refused. An
    rem image already there (an earlier run) is replaced.
    if defined made if not defined device if defined twin if not exist "%%f.png\*" move /y "~tessly-%%~nxf.png.part" "%%f.png" > nul
    if defined made if not defined device if not defined twin if not exist "%%~nf.png\*" move /y "~tessly-%%~nxf.png.part" "%%~nf.png" > nul
    if defined made if defined device if defined twin if not exist "\\?\%%~dpd%%f.png\*" move /y "~tessly-%%~nxf.png.part" "\\?\%%~dpd%%f.png" > nul
    if defined made if defined device if not defined twin if /i "%%f"=="%%~nf.mda" if not exist "\\?\%%~dpd%%~nf.png\*" move /y "~tessly-%%~nxf.png.part" "\\?\%%~dpd%%~nf.png" > nul
    if defined made if defined device if not defined twin if /i "%%f"=="%%~nf.mdp" if not exist "\\?\%%~dpd%%~nf.png\*" move /y "~tessly-%%~nxf.png.part" "\\?\%%~dpd%%~nf.png" > nul
    rem A device name with more dots than one (CON.1.MDA) keeps its whole
    rem name: CON.1.MDA.png.
    if defined made if defined device if not defined twin if /i not "%%f"=="%%~nf.mda" if /i not "%%f"=="%%~nf.mdp" if not exist "\\?\%%~dpd%%f.png\*" move /y "~tessly-%%~nxf.png.part" "\\?\%%~dpd%%f.png" > nul
    rem Still there: the conversion failed, or its image could not take its
    rem place. Each picture taken is counted, converted or not.
    if defined take if exist "~tessly-%%~nxf.png.part" set "bad=1"
    if defined take if exist "~tessly-%%~nxf.png.part" del "~tessly-%%~nxf.png.part"
    if defined bad >&2 echo not converted: %%~dpd%%f
    if defined bad >> "%lists%\failed" echo   %%~dpd%%f
    if defined bad set /a failed+=1
    if defined take if not defined bad set /a converted+=1
  )
  if defined entered popd
  if not defined entered >&2 echo not converted: %%~dpd ^(a folder that cannot be entered^)
  if not defined entered >> "%lists%\failed" echo   %%~dpd ^(a folder that cannot be entered^)
  if not defined entered set /a failed+=1
)
for /r %%f in (*.dsk) do (
  set "take="
  set "bad="
  if /i "%%~xf"==".dsk" set "take=1"
  if defined only if /i not "%%~ff"=="%only%" set "take="
  rem DISK1.DSK into DISK1; a disc named .dsk into _.dsk.
  if defined take if "%%~nf"=="" "%bin%tessly-disk.exe" -c "%%~dpf_%%~nxf" -p -d -- "%%f"
  if defined take if not "%%~nf"=="" "%bin%tessly-disk.exe" -c "%%~dpnf" -p -d -- "%%f"
  if defined take if errorlevel 1 set "bad=1"
  if defined bad >&2 echo not all converted: %%f
  if defined bad >> "%lists%\failed" echo   %%f ^(not all of its pictures: see the messages above^)
  if defined bad set /a failed+=1
  rem Converted, at least in part, when its folder is there.
  if defined take if "%%~nf"=="" if exist "%%~dpf_%%~nxf\*" set /a discs+=1
  if defined take if not "%%~nf"=="" if exist "%%~dpnf\*" set /a discs+=1
)
goto :eof
