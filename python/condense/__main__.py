"""`python -m condense [OPTION...] S|U INPUT OUTPUT`: the console tool, run by Python."""

import sys

from ._tool import main

sys.exit(main())
