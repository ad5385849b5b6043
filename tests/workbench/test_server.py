"""korvanta serve without a browser: what it refuses to start with, and the requests it refuses."""

from __future__ import annotations

import http.client
import re
import subprocess
from urllib.parse import urlsplit

import pytest

from conftest import KORVANTA, ROOT


@pytest.mark.parametrize("arguments, message", [
    (["missing.db"], r"korvanta: error: cannot open missing\.db: no such file\n"),
    # SQLite's own words, which differ between its versions, end the line.
    (["examples/corpus/hotels.txt"], r"korvanta: error: examples/corpus/hotels\.txt: .*file is not a database\n"),
    (["--rules", "missing.rules"], r"korvanta: error: cannot open missing\.rules: no such file\n"),
    (["--port", "70000"], r"korvanta serve: error: argument --port: must be from 0 to 65535, not '70000' "
                          r"\(see korvanta serve --help\)\n"),
])
def test_bad_arguments_stop_it_before_it_listens(arguments, message):
    result = subprocess.run([KORVANTA, "serve", *arguments], cwd=ROOT, capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stdout) == (2, "")
    assert re.fullmatch(message, result.stderr), result.stderr


@pytest.mark.parametrize("host, status", [
    ("127.0.0.1", 200),
    ("localhost", 200),
    # A name of another site that resolves here (DNS rebinding) gets nothing.
    ("attacker.example", 400),
])
def test_only_requests_for_a_loopback_name_are_answered(server, host, status):
    address = urlsplit(server)
    connection = http.client.HTTPConnection(address.hostname, address.port, timeout=30)
    try:
        connection.request("GET", "/search?q=nyc", headers={"Host": f"{host}:{address.port}"})
        response = connection.getresponse()
        body = response.read().decode()
    finally:
        connection.close()
    assert response.status == status
    assert ("examples/corpus" in body or "hits" in body) == (status == 200)
