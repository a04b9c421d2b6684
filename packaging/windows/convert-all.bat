@echo off
rem convert-all.bat: converts every .mda and .mdp file in the current folder
rem and the folders below it into a .pbm beside it, with -d (the proportions
rem the PCW showed). Keep it beside tessly.exe; run it from the folder of
rem pictures. Each image is written under a temporary name and renamed only
rem when the conversion succeeded; each failed file is named, and the exit
rem code is 1 when any failed.
setlocal
set failed=0
for /r %%f in (*.mda *.mdp) do call :one "%%f"
exit /b %failed%

:one
"%~dp0tessly.exe" -d %1 > "%~dpn1.part"
if errorlevel 1 (
  del "%~dpn1.part"
  echo not converted: %~1 1>&2
  set failed=1
) else (
  move /y "%~dpn1.part" "%~dpn1.pbm" > nul
)
exit /b
