"""``korvanta serve``: the workbench in the browser, on 127.0.0.1 unless told otherwise.

It opens only what it is given: the index DB, the rule files of --rules, and the query and
judgement files of --queries and --judgements. Pages pick among those; none takes a path.
"""

from __future__ import annotations

import argparse
import os
import sys

from korvanta.cli.errors import CommandError
from korvanta.cli.parser import Commands


def port_number(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"takes a port number, not {text!r}") from None
    if not 0 <= value <= 65535:
        raise argparse.ArgumentTypeError(f"must be from 0 to 65535, not {text!r}")
    return value


def add_command(commands: Commands) -> None:
    parser = commands.add_parser(
        "serve", help="the workbench in the browser: analysis, queries, search and evaluation",
        description="Serve the workbench on http://HOST:PORT/: the analyzer step by step (index side beside "
                    "query side), queries with the rules that fired, search of DB with why each hit matched, and "
                    "the evaluation of two rule files on judgements. It reads only DB and the files named by "
                    "the options below.")
    parser.add_argument("database", nargs="?", metavar="DB", help="an index made by korvanta index")
    parser.add_argument("--rules", action="append", default=[], metavar="FILE",
                        help="a rule file the pages may use; give it more than once for several")
    parser.add_argument("--queries", metavar="FILE", help="queries for the evaluation page")
    parser.add_argument("--judgements", metavar="FILE", help="judgements for the evaluation page")
    parser.add_argument("--host", default="127.0.0.1",
                        help="the address to listen on (default: %(default)s, this machine only)")
    parser.add_argument("--port", type=port_number, default=8765, metavar="N",
                        help="the port to listen on; 0 picks a free one (default: %(default)s)")
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    for path in [arguments.database, *arguments.rules, arguments.queries, arguments.judgements]:
        if path is not None and not os.path.isfile(path):
            raise CommandError(f"cannot open {path}: no such file")
    try:
        import uvicorn

        from korvanta.workbench.app import LOOPBACK, PageError, Workbench, create_app
    except ImportError as error:
        raise CommandError(f"korvanta serve needs {error.name}: pip install 'korvanta[workbench]'") from None
    workbench = Workbench(database=arguments.database, rules=arguments.rules, queries=arguments.queries,
                          judgements=arguments.judgements)
    try:
        workbench.check()
    except PageError as error:
        raise CommandError(str(error)) from None
    if arguments.host not in LOOPBACK:
        print(f"korvanta: warning: the workbench has no login; on {arguments.host} anyone who can reach the "
              "port can use it", file=sys.stderr)
    config = uvicorn.Config(create_app(workbench, arguments.host), host=arguments.host, port=arguments.port, log_level="warning")
    server = uvicorn.Server(config)
    # Say where it listens (the port may have been picked) once it does, then serve until
    # interrupted.
    original_startup = server.startup

    async def startup(sockets: object = None) -> None:
        await original_startup(sockets=sockets)  # type: ignore[arg-type]
        for sock in (s for srv in server.servers for s in srv.sockets):
            host, port = sock.getsockname()[:2]
            print(f"korvanta workbench: http://{host}:{port}/", flush=True)

    server.startup = startup  # type: ignore[method-assign]
    server.run()
    return 0
