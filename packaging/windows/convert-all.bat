@echo off
rem convert-all.bat: converts every .mda and .mdp file in the current folder
rem and the folders below it into a .png beside it, with -d (the proportions
rem the PCW showed), so that a double click shows it. Keep it beside
rem tessly-png.exe; run it from the folder of pictures.
rem
rem SCREEN.MDA becomes SCREEN.png; when SCREEN.MDA and SCREEN.MDP stand in
rem one folder, each keeps its whole name: SCREEN.MDA.png and SCREEN.MDP.png.
rem Each image is written under a temporary name and renamed only when the
rem conversion succeeded; each failed file is named, and the exit code is 1
rem when any failed.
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
    if defined twin move /y "%%~ff.png.part" "%%~ff.png" > nul
    if not defined twin move /y "%%~ff.png.part" "%%~dpnf.png" > nul
  )
)
exit /b %failed%
