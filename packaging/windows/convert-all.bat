@echo off
rem convert-all.bat: converts every .mda and .mdp file in the current folder
rem and the folders below it into a .png beside it, with -d (the proportions
rem the PCW showed), so that a double click shows it, and the pictures on
rem every .dsk disk image likewise into a folder named after the image
rem (DISK1.DSK into DISK1, user area U's pictures into DISK1\U). Keep it
rem beside tessly-png.exe and tessly-disk.exe; run it from the folder of
rem pictures.
rem
rem SCREEN.MDA becomes SCREEN.png; when SCREEN.MDA and SCREEN.MDP stand in
rem one folder, each keeps its whole name: SCREEN.MDA.png and SCREEN.MDP.png.
rem Each image is written under a temporary name and renamed only when the
rem conversion succeeded and nothing (a folder, a file that may not be
rem replaced) keeps it from its place; each failed file is named (a picture on a disk
rem image by tessly-disk, with its user area), and the exit code is 1 when
rem any failed.
rem
rem A file name reaches the commands only through for-variables, which cmd
rem expands after it has read the line, so that % & ( ) ^ ! ; and spaces in
rem a name are taken as they stand; never through %variables% or call.
setlocal DisableDelayedExpansion
set "failed=0"
for /r %%f in (*.mda *.mdp) do (
  set "twin="
  if /i "%%~xf"==".mda" if exist "%%~dpnf.mdp" set "twin=1"
  if /i "%%~xf"==".mdp" if exist "%%~dpnf.mda" set "twin=1"
  "%~dp0tessly-png.exe" -d -- "%%f" > "%%~ff.png.part"
  if errorlevel 1 (
    del "%%~ff.png.part"
    >&2 echo not converted: %%f
    set "failed=1"
  ) else (
    rem A folder where the image would go would take it in: refused.
    if defined twin if not exist "%%~ff.png\" move /y "%%~ff.png.part" "%%~ff.png" > nul
    if not defined twin if not exist "%%~dpnf.png\" move /y "%%~ff.png.part" "%%~dpnf.png" > nul
    rem Still there: the image could not take its place.
    if exist "%%~ff.png.part" (
      del "%%~ff.png.part"
      >&2 echo not converted: %%f
      set "failed=1"
    )
  )
)
for /r %%f in (*.dsk) do (
  "%~dp0tessly-disk.exe" -c "%%~dpnf" -p -d -- "%%f"
  if errorlevel 1 (
    >&2 echo not all converted: %%f
    set "failed=1"
  )
)
exit /b %failed%
