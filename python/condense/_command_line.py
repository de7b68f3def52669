"""The tool's command line: "S INPUT OUTPUT" or "U INPUT OUTPUT" asks for a
run, and options before "S" choose how to condense (--fast, --balanced,
--best, --threads=N); -h, --help, -V or --version as the sole argument is
answered at once, and anything else is refused with a line on standard error
saying why."""

from ._condense import MAX_THREADS, __version__
from ._console import Console
from ._error_line import quoted, write_to_standard_error

HELP = (
    "Usage: condense S INPUT OUTPUT    condense INPUT into OUTPUT\n"
    "       condense U INPUT OUTPUT    expand INPUT, a condensed file, into OUTPUT\n"
    "       condense OPTION... S INPUT OUTPUT\n"
    "       condense -h | --help       show this help\n"
    "       condense -V | --version    show the version\n"
    "\n"
    "Options for S, before it (without them S writes the same bytes as always):\n"
    "  --fast          the quickest search, about as small as without options\n"
    "  --balanced      smaller, looking two bytes ahead\n"
    "  --best          the smallest, and the slowest\n"
    "  --threads=N     search with N threads (0: one per processor); the bytes\n"
    "                  written are the same for every N\n"
    "U reads what every mode writes.\n"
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
USAGE = HELP[: HELP.index("       condense OPTION")]
SEE_HELP = "Try 'condense --help' for more.\n"

# The options that name a strategy, and the prefix of the thread count.
_STRATEGY_OPTIONS = {"--fast": "fast", "--balanced": "balanced", "--best": "best"}
_THREADS_OPTION = "--threads="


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


def _thread_count(text):
    """The count of "--threads=N", N in ASCII decimal digits up to
    MAX_THREADS; None otherwise."""
    if not text or any(character not in "0123456789" for character in text):
        return None
    count = int(text)
    return count if count <= MAX_THREADS else None


def _read_options(options, choices):
    """Fills `choices` (the Compressor's keyword arguments) from `options`;
    returns the complaint that refuses the first wrong one, or None."""
    for option in options:
        if option in _STRATEGY_OPTIONS:
            choices["strategy"] = _STRATEGY_OPTIONS[option]
        elif option.startswith(_THREADS_OPTION):
            threads = _thread_count(option[len(_THREADS_OPTION) :])
            if threads is None:
                return b"invalid thread count in %s (use 0 to %d)" % (quoted(option), MAX_THREADS)
            choices["threads"] = threads
        else:
            return b"unknown option " + quoted(option)
    return None


def read_command_line(args):
    """(status, None) for a command line answered already, or
    (None, (condensing, input_path, output_path, choices)) for a run, where
    choices holds the strategy and threads to condense with."""
    if len(args) == 1 and args[0] in ("-h", "--help"):
        return _answer(HELP), None
    if len(args) == 1 and args[0] in ("-V", "--version"):
        return _answer(f"condense {__version__}\n"), None
    choices = {"strategy": "exact", "threads": 1}
    # Options stand before the mode letter, which is then the third argument
    # from the end; a line of exactly three arguments has none.
    if len(args) > 3 and args[0].startswith("-"):
        complaint = _read_options(args[:-3], choices)
        if complaint is not None:
            return _refuse(complaint), None
        if args[-3] == "U":
            return _refuse(b"options are for S only; U reads what every mode writes"), None
        args = args[-3:]
    if len(args) != 3:
        return _refuse(b"expected 3 arguments, got %d" % len(args)), None
    if args[0] not in ("S", "U"):
        return _refuse(b"unknown mode " + quoted(args[0]) + b" (use S or U)"), None
    return None, (args[0] == "S", args[1], args[2], choices)
