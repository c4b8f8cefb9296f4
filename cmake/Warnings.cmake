# Warnings for our own targets only; third-party headers come in as SYSTEM.
function(tavolix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local)
  if(TAVOLIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
