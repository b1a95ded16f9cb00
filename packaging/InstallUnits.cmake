# Installs the agent's systemd user units from their templates (resources/desktop/*.in) into
# <prefix>/lib/systemd/user, run by `cmake --install` with QUIVEN_UNIT_TEMPLATES,
# QUIVEN_UNIT_PROGRAM (the installed agent) and QUIVEN_UNIT_SERVICE (its XPC service's name) set.
# The program stands quoted in ExecStart, so that a prefix with a blank is one word; '%' is
# doubled, as a unit reads it as a specifier. The service manager runs no program whose path
# holds a quote, a backslash or a control character: such a prefix is refused here.
set(units "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
if(QUIVEN_UNIT_PROGRAM MATCHES "[\"\\\\'\n\r\t]")
  message(FATAL_ERROR "The agent's path ${QUIVEN_UNIT_PROGRAM} holds a character a systemd unit cannot start a program by")
endif()
string(REPLACE "%" "%%" program "${QUIVEN_UNIT_PROGRAM}")
file(MAKE_DIRECTORY "${units}")
foreach(kind service socket)
  file(READ "${QUIVEN_UNIT_TEMPLATES}/vorcast-service.${kind}.in" text)
  string(REPLACE "@PROGRAM@" "${program}" text "${text}")
  string(REPLACE "@SERVICE@" "${QUIVEN_UNIT_SERVICE}" text "${text}")
  file(WRITE "${units}/vorcast-service.${kind}" "${text}")
  message(STATUS "Installing: ${units}/vorcast-service.${kind}")
endforeach()
