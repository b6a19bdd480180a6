# Fails unless every program given needs no DLL but those every Windows has.
#   cmake -D LOGA_OBJDUMP=... -D LOGA_PROGRAMS="a.exe;b.exe" -P check-windows-dlls.cmake
# Wine brings DLLs of its own (zlib1.dll among them), so a program that runs
# under Wine may still not start on a Windows server; its import table tells.
cmake_minimum_required(VERSION 3.20)
set(system_dlls kernel32.dll msvcrt.dll advapi32.dll user32.dll shell32.dll ws2_32.dll
    ntdll.dll bcrypt.dll ole32.dll shlwapi.dll)
set(failed "")
foreach(program IN LISTS LOGA_PROGRAMS)
  execute_process(COMMAND ${LOGA_OBJDUMP} -p ${program} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${LOGA_OBJDUMP} -p ${program} failed with status ${status}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
  if(NOT names)
    string(APPEND failed "${program}: no import table found\n")
  endif()
  foreach(entry IN LISTS names)
    string(REPLACE "DLL Name: " "" dll "${entry}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" lower)
    if(NOT lower IN_LIST system_dlls AND NOT lower MATCHES "^api-ms-win-")
      string(APPEND failed "${program} needs ${dll}\n")
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "Not self-contained:\n${failed}")
endif()
