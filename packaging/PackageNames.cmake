# The Debian packages' names, by the install component that holds each one's files.
set(KORVAN_PACKAGE_libraries libkorvan-stand${PROJECT_VERSION_MAJOR})
set(KORVAN_PACKAGE_development libkorvan-stand-dev)
set(KORVAN_PACKAGE_programs korvan)
