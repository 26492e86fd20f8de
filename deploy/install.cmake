# `cmake --install`: the server, the map tool and the bot, the game data,
# the documentation and the systemd units (one match, and one instance per
# game port), the units' paths set to those of the install prefix.
set(RTS_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
  "Where the systemd unit goes, below the install prefix")

install(TARGETS rts-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool rts-map rts-bot)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)  # when built
  endif()
endforeach()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/game/cfg DESTINATION ${CMAKE_INSTALL_DATADIR}/rts-server/game)
# Binary maps only: the bundled ones (their text sources stay in the
# repository) and those the build generated (rts-generated-maps), when it did.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/game/maps DESTINATION ${CMAKE_INSTALL_DATADIR}/rts-server/game
  FILES_MATCHING PATTERN "*.dat" PATTERN "src" EXCLUDE)
install(FILES ${RTS_BUILD_GAME_DIR}/maps/expanse.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/rts-server/game/maps
  OPTIONAL)
install(FILES ${CMAKE_SOURCE_DIR}/docs/operations.md ${CMAKE_SOURCE_DIR}/docs/console.md ${CMAKE_SOURCE_DIR}/docs/fleet.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The paths are set at install time, so `cmake --install --prefix P` gets
# a unit for P.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  foreach(name rts-server.service rts-server@.service)
    file(READ \"${CMAKE_SOURCE_DIR}/deploy/\${name}\" unit)
    string(REPLACE \"/usr/local/bin/\" \"\${prefix}/${CMAKE_INSTALL_BINDIR}/\" unit \"\${unit}\")
    string(REPLACE \"/usr/local/share/doc/rts-server\" \"\${prefix}/${CMAKE_INSTALL_DOCDIR}\" unit \"\${unit}\")
    string(REPLACE \"/usr/local/share/rts-server\" \"\${prefix}/${CMAKE_INSTALL_DATADIR}/rts-server\" unit \"\${unit}\")
    set(target \"\$ENV{DESTDIR}\${prefix}/${RTS_SYSTEMD_UNIT_DIR}/\${name}\")
    message(STATUS \"Installing: \${target}\")
    file(WRITE \"\${target}\" \"\${unit}\")
  endforeach()
")
