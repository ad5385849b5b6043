"""``python -m korvanta``: the command-line tool."""

import sys

from korvanta.cli import main

sys.exit(main())
