# Warnings on and treated as errors for everything the kit builds: set once, before any of its
# targets is made, so that no target can be left without them.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wformat=2 -Wnull-dereference
                    -Wimplicit-fallthrough -Werror)
