"""``python -m korvanta``: the command-line tool."""

import sys

from _korvanta_command import main

sys.exit(main())
