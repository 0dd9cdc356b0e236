# Fails the build when a stub is larger than the room before the payload.
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE} is ${size} bytes; a stub must be at most ${LIMIT} bytes")
endif()
message(STATUS "${FILE}: ${size} of ${LIMIT} bytes")
