# One switch per sanitizer; applied to everything we build so that
# libraries and tests agree on the runtime.
if(TAVOLIX_TSAN AND TAVOLIX_ASAN)
  message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer cannot be combined")
endif()
if(TAVOLIX_TSAN)
  # Line tables are all a report needs.
  add_compile_options(-fsanitize=thread -g1 -O1)
  add_link_options(-fsanitize=thread)
endif()
if(TAVOLIX_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
