; The Windows installer: the shipped folder into Program Files, a Start-menu shortcut, an
; uninstaller and its entry in the system's list of installed programs. /S installs silently.
; scripts/build-windows.sh builds it with makensis -INPUTCHARSET UTF8 and these defines:
;   VERSION        the program's version, 1.0.0
;   PRODUCT        the program's title
;   OUTFILE        the installer to write
;   ICON           the program's .ico
;   FILELISTS      the folder holding install-files.nsh and uninstall-files.nsh, made from the
;                  folder to ship so that the uninstaller removes exactly what was installed

!macro OSTREL_REQUIRE NAME
    !ifndef ${NAME}
        !error "${NAME} is not defined (see scripts/build-windows.sh)"
    !endif
!macroend
!insertmacro OSTREL_REQUIRE VERSION
!insertmacro OSTREL_REQUIRE PRODUCT
!insertmacro OSTREL_REQUIRE OUTFILE
!insertmacro OSTREL_REQUIRE ICON
!insertmacro OSTREL_REQUIRE FILELISTS

Target amd64-unicode
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OstrelTerminal"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Ostrel Terminal"
; A later installer goes where the first one went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "Quenlar"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\ostrel-terminal.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "Install"
    SetRegView 64
    ; The shortcut and the entry are for every user, as the folder in Program Files is.
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    !include "${FILELISTS}/install-files.nsh"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\ostrel-terminal.exe" "" "$INSTDIR\ostrel-terminal.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quenlar"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ostrel-terminal.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    Delete "${SHORTCUT}"
    !include "${FILELISTS}/uninstall-files.nsh"
    Delete "$INSTDIR\uninstall.exe"
    ; Only an empty folder goes: anything the user put there stays.
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
