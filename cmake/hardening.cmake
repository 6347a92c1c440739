# The protections that the distributions build their packages with, for
# every target of the project (TARN_HARDEN, on by default): stack protector,
# _FORTIFY_SOURCE in optimised builds, stack-clash protection, control-flow
# protection, position-independent executables, read-only relocations and
# immediate binding. A flag of the same kind that the build was given
# (CFLAGS, CXXFLAGS, CPPFLAGS, LDFLAGS, or CMAKE_<LANG>_FLAGS) wins: nothing
# is added that would change or cancel it.
include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

option(TARN_HARDEN "Build with stack protector, _FORTIFY_SOURCE, stack-clash and control-flow protection, PIE, RELRO and immediate binding" ON)

set(tarn_given_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}")
set(tarn_given_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}")

# tarn_harden_compile(FLAG REGEX): FLAG for both languages, unless the given
# flags already hold one that REGEX matches or the compiler lacks it.
function(tarn_harden_compile flag regex)
  if(tarn_given_flags MATCHES "${regex}")
    return()
  endif()
  string(MAKE_C_IDENTIFIER "TARN_HAS${flag}" var)
  check_c_compiler_flag(${flag} ${var}_C)
  check_cxx_compiler_flag(${flag} ${var}_CXX)
  if(${var}_C AND ${var}_CXX)
    add_compile_options(${flag})
  endif()
endfunction()

if(TARN_HARDEN)
  tarn_harden_compile(-fstack-protector-strong "-f(no-)?stack-protector")
  tarn_harden_compile(-fstack-clash-protection "-f(no-)?stack-clash-protection")
  tarn_harden_compile(-fcf-protection "-f(no-)?cf-protection")

  # _FORTIFY_SOURCE needs optimisation, and the sanitizers (also those of
  # the fuzz build) check the memory functions themselves: their
  # interceptors would miss the fortified variants.
  if(NOT TARN_SANITIZE AND NOT tarn_given_flags MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:_FORTIFY_SOURCE=2>)
  endif()

  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  if(NOT tarn_given_link_flags MATCHES "-z,?(no)?relro")
    add_link_options(-Wl,-z,relro)
  endif()
  if(NOT tarn_given_link_flags MATCHES "-z,?(now|lazy)")
    add_link_options(-Wl,-z,now)
  endif()
endif()
