@echo off
rem Checks on a Windows test machine that the tunnel service sets up what its
rem configuration says, lets nothing leak past the tunnel, and leaves nothing
rem behind. Plain cmd.exe and Windows' own commands only.
rem
rem   verify-on-windows.cmd [INSTALL_DIR [RESULTS_DIR]]
rem
rem Run it from an elevated command prompt. INSTALL_DIR (default
rem "%ProgramFiles%\Orvel") holds Orvel_wireguard.exe, the vendor's
rem wireguard.dll and the configuration Orvel_Tunnel.conf; tunnelconf.exe lies
rem beside this script. The service must not be installed yet: the script
rem installs it by the integration guide's command sequence, waits until it
rem runs, reads the machine back (tunnelconf report, verify, leaks --live),
rem stops the service, requires that nothing of the tunnel is left, and
rem deletes the service. Every output goes to RESULTS_DIR (default "results"
rem beside this script), for sending to support.
rem
rem The last line is "verify-on-windows: passed" (exit status 0) or
rem "verify-on-windows: failed: STEP" (exit status 1). On a failure after the
rem service was installed, it is stopped and deleted before that line.
setlocal EnableExtensions DisableDelayedExpansion

set "tunnel=Orvel_Tunnel"
set "service=WireGuardTunnel$Orvel_Tunnel"
set "install=%ProgramFiles%\Orvel"
if not "%~1"=="" set "install=%~f1"
set "results=%~dp0results"
if not "%~2"=="" set "results=%~f2"
set "tunnelconf=%~dp0tunnelconf.exe"
set "config=%install%\%tunnel%.conf"
rem sc query is the only wait there is (no timeout.exe everywhere): the
rem bound is a number of queries, each a process of its own.
set "query_bound=1500"
set "installed=0"

set "step=the installation: no %install%\Orvel_wireguard.exe"
if not exist "%install%\Orvel_wireguard.exe" goto failed
set "step=the installation: no %install%\wireguard.dll"
if not exist "%install%\wireguard.dll" goto failed
set "step=the installation: no configuration %config%"
if not exist "%config%" goto failed
set "step=the kit: no tunnelconf.exe beside %~nx0"
if not exist "%tunnelconf%" goto failed
set "step=the results folder %results%"
if not exist "%results%\" mkdir "%results%" >nul 2>&1
if not exist "%results%\" goto failed
del /q "%results%\*.txt" "%results%\*.network" >nul 2>&1

rem A service of that name is someone's installation: leave it alone.
set "step=install the service: %service% is installed already; remove it first"
sc query "%service%" >nul 2>&1
if not errorlevel 1 goto failed

rem The machine before the tunnel: what support loads as its starting
rem network, and proof that no earlier run left anything.
echo [1] the machine before the start
set "step=tunnelconf snapshot (is the prompt elevated?)"
"%tunnelconf%" snapshot "%results%\snapshot.network" >"%results%\snapshot.txt" 2>&1
if errorlevel 1 goto failed
set "step=nothing of the tunnel before the start (see before.txt)"
"%tunnelconf%" report --tunnel %tunnel% >"%results%\before.txt" 2>&1
if errorlevel 1 goto failed
call :only_line "%results%\before.txt" "nothing of tunnel %tunnel% on this system"
if errorlevel 1 goto failed

rem The integration guide's sequence, word for word.
echo [2] installing and starting the service
set "installed=1"
set "step=sc create"
sc.exe create "%service%" binPath= "%install%\Orvel_wireguard.exe" type= own start= demand obj= LocalSystem >"%results%\sc-create.txt" 2>&1
if errorlevel 1 goto failed
set "step=sc sidtype"
sc.exe sidtype "%service%" unrestricted >"%results%\sc-sidtype.txt" 2>&1
if errorlevel 1 call :sidtype_missing
if errorlevel 1 goto failed
set "step=sc description"
sc.exe description "%service%" "Orvel tunnel" >"%results%\sc-description.txt" 2>&1
if errorlevel 1 goto failed
set "step=sc start"
sc.exe start "%service%" >"%results%\sc-start.txt" 2>&1
if errorlevel 1 goto failed
set "step=the service running (see sc-query.txt and the ring log)"
call :wait_for 4
if errorlevel 1 goto failed

echo [3] reading the machine back
set "step=tunnelconf report (see report.txt)"
"%tunnelconf%" report --tunnel %tunnel% >"%results%\report.txt" 2>&1
if errorlevel 1 goto failed
rem The service runs once its first address family is set up; the other
rem may follow a moment later, so a difference is asked again a few times.
set "step=tunnelconf verify (see verify.txt)"
set "tries=0"
:verify_again
set /a tries+=1
"%tunnelconf%" verify "%config%" >"%results%\verify.txt" 2>&1
if not errorlevel 1 goto verified
if errorlevel 2 goto failed
if %tries% geq 5 goto failed
call :pause
goto verify_again
:verified
set "step=tunnelconf verify (see verify.txt)"
find "verify: the system matches the configuration" "%results%\verify.txt" >nul
if errorlevel 1 goto failed
set "step=tunnelconf leaks --live (see leaks.txt)"
"%tunnelconf%" leaks "%config%" --live --fail-on-leak >"%results%\leaks.txt" 2>&1
if errorlevel 1 goto failed

echo [4] stopping the service
set "step=sc stop"
sc.exe stop "%service%" >"%results%\sc-stop.txt" 2>&1
if errorlevel 1 goto failed
set "step=the service stopped (see sc-query.txt)"
call :wait_for 1
if errorlevel 1 goto failed
set "step=the service's exit code (see sc-query.txt)"
call :sc_field WIN32_EXIT_CODE
if not "%field%"=="0" goto failed
rem Windows removes the process's dynamic filtering session when the process
rem ends, which may come a moment after the stopped state: asked again a few
rem times.
set "step=nothing of the tunnel after the stop (see after-stop.txt)"
set "tries=0"
:after_stop_again
set /a tries+=1
"%tunnelconf%" report --tunnel %tunnel% >"%results%\after-stop.txt" 2>&1
call :only_line "%results%\after-stop.txt" "nothing of tunnel %tunnel% on this system"
if not errorlevel 1 goto nothing_left
if %tries% geq 5 goto failed
call :pause
goto after_stop_again
:nothing_left

echo [5] deleting the service
set "installed=0"
set "step=sc delete"
sc.exe delete "%service%" >"%results%\sc-delete.txt" 2>&1
if errorlevel 1 goto failed
set "step=the service gone after sc delete"
sc query "%service%" >nul 2>&1
if not errorlevel 1 goto failed

call :keep_ring_log
echo verify-on-windows: passed
exit /b 0

:failed
call :keep_ring_log
if exist "%results%\sc-query.txt" copy /y "%results%\sc-query.txt" "%results%\sc-query-at-failure.txt" >nul 2>&1
if "%installed%"=="1" (
  sc.exe stop "%service%" >nul 2>&1
  call :wait_for 1 >nul 2>&1
  sc.exe delete "%service%" >nul 2>&1
)
echo verify-on-windows: failed: %step%
exit /b 1

rem The service's ring log, for support (ringlog dump reads it).
:keep_ring_log
if exist "%install%\log.bin" copy /y "%install%\log.bin" "%results%\log.bin" >nul 2>&1
exit /b 0

rem Waits, by sc query, until the service is in state %1 (4 running, 1
rem stopped); the last answer stays in sc-query.txt. A service that stops
rem while it is awaited running has failed. Status 1 then, and when the
rem bound is reached.
:wait_for
set "queries=0"
:wait_for_again
set /a queries+=1
sc.exe query "%service%" >"%results%\sc-query.txt" 2>&1
call :sc_field STATE
if "%field%"=="%~1" exit /b 0
if "%field%"=="1" exit /b 1
if %queries% geq %query_bound% exit /b 1
goto wait_for_again

rem The number of sc-query.txt's field %1 ("STATE : 4  RUNNING") in
rem %field%, empty when there is none.
:sc_field
set "field="
for /f "usebackq tokens=1,3" %%a in ("%results%\sc-query.txt") do if "%%a"=="%~1" set "field=%%b"
exit /b 0

rem About a second of sc queries, between two asks of a reader.
:pause
for /l %%n in (1,1,20) do sc.exe query "%service%" >nul 2>&1
exit /b 0

rem Status 0 when FILE holds exactly one line, TEXT. (Some findstr builds
rem answer 0 for any search: the checks use find and for /f.)
:only_line
set "lines=0"
set "same=0"
for /f "usebackq delims=" %%l in ("%~1") do (
  set /a lines+=1
  if "%%l"=="%~2" set "same=1"
)
if "%lines%%same%"=="11" exit /b 0
exit /b 1

rem An sc without the sidtype command (exit 1, no output at all) cannot set
rem the service SID; the service then stops at its firewall step, which the
rem wait for RUNNING shows. Any other failure of sc sidtype is one.
:sidtype_missing
for %%f in ("%results%\sc-sidtype.txt") do if %%~zf==0 (
  echo     this sc has no sidtype command; the start will show whether the service can do without
  exit /b 0
)
exit /b 1
