"""`python -m condense [OPTION...] S|U INPUT OUTPUT`: the console tool, run by Python.

This is the tool's own driver, compiled into the module: the same command
line, console text, lines on standard error, exit status and output, and the
same guards (closed descriptors 0 to 2 reopened on /dev/null first, the output
removed when SIGINT, SIGTERM or SIGHUP ends the run).
"""

import signal
import sys

from ._condense import _run_tool

# The process is put as the tool's starts. Python turns SIGINT into
# KeyboardInterrupt, which would wait until the driver returns (and make a
# wait such as opening a FIFO fail with EINTR first); with the default action
# an interrupt ends the process at once until the output is open, and from
# then on the tool's handler removes the output before it does. Python also
# ignores SIGXFSZ, which ends the tool when the output passes the file size
# limit.
if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
    signal.signal(signal.SIGINT, signal.SIG_DFL)
if hasattr(signal, "SIGXFSZ"):
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
# The driver writes straight to descriptors 1 and 2: whatever Python holds
# for them goes first.
for stream in (sys.stdout, sys.stderr):
    if stream is not None:
        stream.flush()
sys.exit(_run_tool(sys.argv))
