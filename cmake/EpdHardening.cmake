# Debian's usual hardening for everything the kit builds (what dpkg-buildflags gives with
# hardening=+all), and no build folder's paths in what is installed. Set once, before any
# target. The sanitizer builds leave the hardening out: their checks do the same and more, and
# fortified functions hide accesses from AddressSanitizer.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# Paths in debug information and in __FILE__ relative to the tree, as Debian builds them. A
# build folder inside the tree is covered by the tree's map; one of its own is named only when
# it lies elsewhere, so that two build folders of one tree compile with the same flags and
# share the compiler cache.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
string(FIND "${PROJECT_BINARY_DIR}/" "${PROJECT_SOURCE_DIR}/" epd_build_in_tree)
if(NOT epd_build_in_tree EQUAL 0)
    add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()

check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)  # programs as PIE, linked with -pie

if(NOT EPD_SANITIZE)
    # Debian's -Wformat -Werror=format-security are in EpdWarnings already (-Wformat=2 with
    # -Werror).
    set(epd_hardening -fstack-protector-strong -fstack-clash-protection)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
        list(APPEND epd_hardening -fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
        list(APPEND epd_hardening -mbranch-protection=standard)
    endif()
    foreach(flag ${epd_hardening})
        string(MAKE_C_IDENTIFIER "EPD_HAS${flag}" known)
        check_cxx_compiler_flag(${flag} ${known})
        if(${known})
            add_compile_options(${flag})
        endif()
    endforeach()
    # Fortified libc calls need the optimiser; a compiler that defines the macro itself is
    # given the same level rather than a second definition.
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
