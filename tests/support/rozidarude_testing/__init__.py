"""What the end-to-end tests, the package test and the start-up benchmark share: waiting for a
condition, an X server with a window manager, loopback web servers, process trees, and the
program's window captions. Standard library only, apart from `program` and `accessibility`, which
read the accessibility tree (python3-pyatspi) and are imported only by the end-to-end tests.

The runners put tests/support on sys.path; import the modules by name, for example
`from rozidarude_testing.web import WebServer`."""
