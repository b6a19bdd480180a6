# Starts or stops the persistent wineserver of a build's Wine prefix; run by
# the tests wine_server_start and wine_server_stop (see wine-tests.cmake).
#   cmake -D LOGA_WINE_ACTION=start|stop -D LOGA_WINE=... -D LOGA_WINESERVER=...
#         -D LOGA_WINE_PREFIX=... -P wine-server.cmake
set(ENV{WINEPREFIX} "${LOGA_WINE_PREFIX}")
set(ENV{WINEDEBUG} "-all")

if(LOGA_WINE_ACTION STREQUAL "start")
  # A server may still be running for this prefix: one that lingers after the
  # build's test discovery, or a persistent one left by an interrupted run. It
  # cannot be made persistent, so it is stopped first (it serves only this
  # build folder's prefix).
  execute_process(COMMAND ${LOGA_WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${LOGA_WINESERVER} -p RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "wineserver -p failed with status ${status}")
  endif()
  # Creates or updates the prefix now, once, rather than in whichever tests
  # happen to start first.
  execute_process(COMMAND ${LOGA_WINE} wineboot.exe --init RESULT_VARIABLE status
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "wineboot failed with status ${status}")
  endif()
elseif(LOGA_WINE_ACTION STREQUAL "stop")
  execute_process(COMMAND ${LOGA_WINESERVER} -k RESULT_VARIABLE status)
  # Status 1: no server was running, which is what stopping wants.
  if(NOT status EQUAL 0 AND NOT status EQUAL 1)
    message(FATAL_ERROR "wineserver -k failed with status ${status}")
  endif()
else()
  message(FATAL_ERROR "LOGA_WINE_ACTION must be start or stop")
endif()
