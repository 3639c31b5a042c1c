# Read by cpack before it makes the packages. Every package's description
# begins with a synopsis of its own (cmake/packaging.cmake), so no summary of
# the project may be put before them.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
