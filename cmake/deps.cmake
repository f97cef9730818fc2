# Third-party libraries, all from Debian packages (scripts/bootstrap.sh installs them).
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(GTest)
find_package(benchmark)
# HTTP server (Debian builds it as a shared library with TLS and compression support; the
# pkg-config file carries the matching compile definitions), command line, JSON Schema.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(CLI11 REQUIRED)
find_package(valijson REQUIRED)
# The server's memory allocator: a query over a year makes and frees millions of small event
# objects on request threads, which glibc's per-thread arenas serve about 1.5 times slower than
# tcmalloc (bench/README.md). Sanitizer builds keep the C library's allocator, which they replace.
add_library(hl_allocator INTERFACE)
if(NOT HL_SANITIZE)
  pkg_check_modules(TCMALLOC REQUIRED IMPORTED_TARGET libtcmalloc_minimal)
  target_link_libraries(hl_allocator INTERFACE PkgConfig::TCMALLOC)
  target_compile_definitions(hl_allocator INTERFACE HL_TCMALLOC=1)
endif()
add_library(hl::allocator ALIAS hl_allocator)
