; Installer of an example application that checks the machine's graphics with tervask before it
; installs anything.
;
; Build:   makensis [-DTERVASK_DIR=folder] [-DTIMEOUT_MS=90000] [-DOUTFILE=setup.exe] example-app.nsi
;          TERVASK_DIR holds tervask.exe and, for a policy of your own, tervask.ini; for
;          driver rules of your own (docs/rules.md), tervask.rules.json.
; Run:     setup.exe [/S] [/LOGDIR=folder] [/D=install folder]
;
; The rule:
;   pass     (the run finished and mask & 0x707 is not 0)  install
;   fail     (the run finished and mask & 0x707 is 0)      stop; exit code 2
;   unknown  (no finished run: no report with its "return value:" line, a time-out, an exit code
;            that disagrees with the report)                install, with a warning in the log
; An unfinished run says nothing about the machine, so it never blocks; its exit code is never read
; as a mask (a run ended from Task Manager returns 1, which would read as "OpenGL accepted on
; NVIDIA").
;
; The log folder (default "$TEMP\Example App setup") keeps setup.log and the report, with the JSON
; document beside it when the program writes one. The installed example-app.ini records the result.

Unicode true
Target amd64-unicode

!include LogicLib.nsh
!include FileFunc.nsh
!include TextFunc.nsh

!ifndef TERVASK_DIR
  !define TERVASK_DIR "."
!endif
; Longer than the program's own bound: it ends within 45 seconds whatever the drivers do.
!ifndef TIMEOUT_MS
  !define TIMEOUT_MS 90000
!endif
!ifndef OUTFILE
  !define OUTFILE "example-app-setup.exe"
!endif

Name "Example App"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Example App"
RequestExecutionLevel user
ShowInstDetails show

Var LogDir
Var LogFile
Var Verdict
Var Mask

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/LOGDIR=" $LogDir
  ${If} ${Errors}
  ${OrIf} $LogDir == ""
    StrCpy $LogDir "$TEMP\Example App setup"
  ${EndIf}
FunctionEnd

; One line to the details view and to setup.log.
!macro Note text
  DetailPrint "${text}"
  FileWrite $LogFile "${text}$\r$\n"
!macroend
!define Note "!insertmacro Note"

; Notes every bit that is set: $0 holds the mask.
!macro NoteBit bit text
  IntOp $1 $0 & ${bit}
  ${If} $1 <> 0
    ${Note} "  ${text}"
  ${EndIf}
!macroend

Function NoteBits
  Exch $0
  Push $1
  !insertmacro NoteBit 0x1 "OpenGL accepted with an NVIDIA driver"
  !insertmacro NoteBit 0x2 "OpenGL accepted with an AMD driver"
  !insertmacro NoteBit 0x4 "OpenGL accepted with an Intel driver"
  !insertmacro NoteBit 0x10 "the OpenGL driver was rejected: a driver update would help"
  !insertmacro NoteBit 0x20 "switchable graphics: the application must run on the NVIDIA or AMD adapter"
  !insertmacro NoteBit 0x100 "Vulkan accepted on an NVIDIA device"
  !insertmacro NoteBit 0x200 "Vulkan accepted on an AMD device"
  !insertmacro NoteBit 0x400 "Vulkan accepted on an Intel device"
  !insertmacro NoteBit 0x1000 "no Vulkan device accepted, but a driver update could help"
  !insertmacro NoteBit 0x10000 "low adapter memory"
  !insertmacro NoteBit 0x20000 "remote session: the check saw the remote session's graphics"
  !insertmacro NoteBit 0x40000 "a graphics driver crashed or did not answer during the check"
  Pop $1
  Pop $0
FunctionEnd

Section "Graphics check"
  CreateDirectory "$LogDir"
  FileOpen $LogFile "$LogDir\setup.log" a
  FileSeek $LogFile 0 END

  InitPluginsDir
  SetOutPath "$PLUGINSDIR\tervask"
  File "${TERVASK_DIR}\tervask.exe"
  !if /FileExists "${TERVASK_DIR}\tervask.ini"
    File "${TERVASK_DIR}\tervask.ini"
  !endif
  !if /FileExists "${TERVASK_DIR}\tervask.rules.json"
    File "${TERVASK_DIR}\tervask.rules.json"
  !endif

  ; The program writes its report into its working folder, which nsExec takes from $OUTDIR: an
  ; empty folder of this run, so that any report found there is this run's.
  SetOutPath "$PLUGINSDIR\run"
  ; No arguments: a dated report file. Hidden, with a time limit.
  nsExec::Exec /TIMEOUT=${TIMEOUT_MS} '"$PLUGINSDIR\tervask\tervask.exe"'
  Pop $2  ; the exit code, "timeout" or "error"

  ; Only a report with its return value line proves a finished run.
  StrCpy $Verdict "unknown"
  StrCpy $3 ""
  FindFirst $4 $5 "$PLUGINSDIR\run\tervask_*.txt"
  FindClose $4
  ${If} $5 != ""
    FileOpen $4 "$PLUGINSDIR\run\$5" r
    ${Do}
      ClearErrors
      FileRead $4 $6
      ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
      StrCpy $7 $6 14
      ${If} $7 == "return value: "
        StrCpy $3 $6 "" 14
        ${TrimNewLines} $3 $3
      ${EndIf}
    ${Loop}
    FileClose $4
    ; Keep the report and the JSON document beside it next to the log.
    CopyFiles /SILENT "$PLUGINSDIR\run\tervask_*.txt" "$LogDir"
    CopyFiles /SILENT "$PLUGINSDIR\run\tervask_*.json" "$LogDir"
  ${EndIf}

  ${If} $3 != ""
    IntOp $Mask $3 + 0
    ${If} $Mask == $2
      IntOp $1 $Mask & 0x707
      ${If} $1 <> 0
        StrCpy $Verdict "pass"
      ${Else}
        StrCpy $Verdict "fail"
      ${EndIf}
    ${EndIf}
  ${EndIf}

  ${If} $Verdict == "unknown"
    ${Note} "Graphics check: unknown (the run did not finish: $2); installing anyway"
    StrCpy $Mask ""
  ${Else}
    ${Note} "Graphics check: $Verdict (mask $3)"
    Push $Mask
    Call NoteBits
  ${EndIf}
  ${If} $5 != ""
    ${Note} "Report: $LogDir\$5"
  ${EndIf}
  FileClose $LogFile

  ${If} $Verdict == "fail"
    MessageBox MB_OK|MB_ICONSTOP "This computer's graphics hardware or driver is not supported by Example App.$\r$\nThe report: $LogDir\$5" /SD IDOK
    Abort "graphics check failed"
  ${EndIf}
SectionEnd

Section "Example App"
  SetOutPath "$INSTDIR"
  FileOpen $0 "$INSTDIR\example-app.txt" w
  FileWrite $0 "Example App$\r$\n"
  FileClose $0
  ; What the check found, for the application to read later.
  WriteINIStr "$INSTDIR\example-app.ini" "graphics" "result" "$Verdict"
  WriteINIStr "$INSTDIR\example-app.ini" "graphics" "mask" "$Mask"
SectionEnd
