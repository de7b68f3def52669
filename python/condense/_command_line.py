"""The tool's command line: "S INPUT OUTPUT" or "U INPUT OUTPUT" asks for a
run; -h, --help, -V or --version as the sole argument is answered at once,
and anything else is refused with a line on standard error saying why."""

from ._condense import __version__
from ._console import Console
from ._error_line import quoted, write_to_standard_error

HELP = (
    "Usage: condense S INPUT OUTPUT    condense INPUT into OUTPUT\n"
    "       condense U INPUT OUTPUT    expand INPUT, a condensed file, into OUTPUT\n"
    "       condense -h | --help       show this help\n"
    "       condense -V | --version    show the version\n"
    "\n"
    "The output is created, or truncated if it exists, only after the input has\n"
    "been opened and checked; a new output gets the input's permission bits.\n"
    "Progress goes to standard output, or to standard error when the output is\n"
    "standard output itself.\n"
    "\n"
    "Exit status: 0 when the pass completed, 1 for any failure.\n"
    "Manual: man condense\n"
)
# The usage after a refusal: the first two lines of the help.
USAGE = HELP[: HELP.index("       condense -h")]
SEE_HELP = "Try 'condense --help' for more.\n"


def _answer(text):
    """Prints the whole answer in one write: standard output is the console
    here, so an answer that cannot be written there fails the tool."""
    console = Console()
    console.print(text)
    return 1 if console.failed else 0


def _refuse(complaint):
    line = b"condense: " + complaint + b"\n"
    write_to_standard_error(line + USAGE.encode() + SEE_HELP.encode())
    return 1


def read_command_line(args):
    """(status, None) for a command line answered already, or
    (None, (condensing, input_path, output_path)) for a run."""
    if len(args) == 1 and args[0] in ("-h", "--help"):
        return _answer(HELP), None
    if len(args) == 1 and args[0] in ("-V", "--version"):
        return _answer(f"condense {__version__}\n"), None
    if len(args) != 3:
        return _refuse(b"expected 3 arguments, got %d" % len(args)), None
    if args[0] not in ("S", "U"):
        return _refuse(b"unknown mode " + quoted(args[0]) + b" (use S or U)"), None
    return None, (args[0] == "S", args[1], args[2])
