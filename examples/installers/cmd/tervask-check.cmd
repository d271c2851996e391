@echo off
rem Runs tervask.exe (beside this script) and sets ERRORLEVEL to a simple code:
rem   0  pass     the run finished and the mask has a bit of 0x707 (OpenGL or Vulkan accepted)
rem   1  fail     the run finished and no bit of 0x707 is set
rem   2  unknown  the run did not finish: no report with its "return value:" line, or an exit code
rem               that disagrees with it (a run ended from Task Manager returns 1, which would read
rem               as "OpenGL accepted on NVIDIA"); no verdict about the machine
rem Usage: tervask-check.cmd [report folder]
rem The report folder (default %TEMP%\tervask-check) receives the report, and the JSON document
rem when the program writes one; reports of earlier runs in it are removed first.
rem A settings file (tervask.ini) and a rules file (tervask.rules.json) beside tervask.exe are the
rem program's own: it reads them from there.
setlocal EnableExtensions DisableDelayedExpansion

set "TERVASK=%~dp0tervask.exe"
set "REPORTS=%~1"
if not defined REPORTS set "REPORTS=%TEMP%\tervask-check"
if not exist "%TERVASK%" (
  echo tervask-check: unknown: "%TERVASK%" not found
  exit /b 2
)
if not exist "%REPORTS%\" mkdir "%REPORTS%"
if not exist "%REPORTS%\" (
  echo tervask-check: unknown: no report folder "%REPORTS%"
  exit /b 2
)
del /q "%REPORTS%\tervask_*.txt" "%REPORTS%\tervask_*.json" >nul 2>&1

rem No arguments: the report goes to the working folder. start /wait passes the whole mask on as
rem ERRORLEVEL; the program ends on its own within 45 seconds.
pushd "%REPORTS%"
start "" /b /wait "%TERVASK%" >nul
set "CODE=%ERRORLEVEL%"

rem The report's last line, "return value: ...", proves a finished run. (The pattern has no
rem folder and no quotes: some cmd implementations match no quoted wildcard.)
set "VALUE="
set "REPORT="
for %%F in (tervask_*.txt) do set "REPORT=%%~fF"
if defined REPORT for /f "usebackq tokens=1-3" %%a in ("%REPORT%") do if "%%a %%b"=="return value:" set "VALUE=%%c"
popd
if not defined VALUE (
  echo tervask-check: unknown: the run did not finish ^(exit code %CODE%^)
  exit /b 2
)
set /a MASK=%VALUE%
if not "%MASK%"=="%CODE%" (
  echo tervask-check: unknown: exit code %CODE% but the report says %VALUE%
  exit /b 2
)

set /a SUPPORTED="MASK & 0x707"
if %SUPPORTED% neq 0 (set "VERDICT=pass") else (set "VERDICT=fail")
echo tervask-check: %VERDICT% ^(mask %VALUE%^)
call :bit 0x1 "OpenGL accepted with an NVIDIA driver"
call :bit 0x2 "OpenGL accepted with an AMD driver"
call :bit 0x4 "OpenGL accepted with an Intel driver"
call :bit 0x10 "the OpenGL driver was rejected: a driver update would help"
call :bit 0x20 "switchable graphics: the application must run on the NVIDIA or AMD adapter"
call :bit 0x100 "Vulkan accepted on an NVIDIA device"
call :bit 0x200 "Vulkan accepted on an AMD device"
call :bit 0x400 "Vulkan accepted on an Intel device"
call :bit 0x1000 "no Vulkan device accepted, but a driver update could help"
call :bit 0x10000 "low adapter memory"
call :bit 0x20000 "remote session: the check saw the remote session's graphics"
call :bit 0x40000 "a graphics driver crashed or did not answer during the check"
echo tervask-check: report %REPORT%
if "%VERDICT%"=="pass" exit /b 0
exit /b 1

:bit
set /a SET="MASK & %~1"
if %SET% neq 0 echo   %~2
exit /b 0
