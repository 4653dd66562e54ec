# Warnings every target of the project compiles with; the build is kept free of them.
add_compile_options(-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wpedantic)
