# Warnings on and treated as errors for every target of the kit.
function(epd_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wformat=2 -Wnull-dereference
        -Wimplicit-fallthrough -Werror)
endfunction()
