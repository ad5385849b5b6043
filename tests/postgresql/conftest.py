"""A server for the tests: KORVANTA_POSTGRES_DSN names a PostgreSQL 15 database where the
extension is installed (scripts/test-postgresql.sh starts a throwaway cluster and sets it)."""

import os
import random

import psycopg
import pytest


def dsn():
    value = os.environ.get("KORVANTA_POSTGRES_DSN")
    if not value:
        pytest.skip("KORVANTA_POSTGRES_DSN is not set (scripts/test-postgresql.sh sets it)")
    return value


@pytest.fixture(scope="session")
def server_dsn():
    value = dsn()
    with psycopg.connect(value, autocommit=True) as db:
        db.execute("CREATE EXTENSION IF NOT EXISTS korvanta")
    return value


@pytest.fixture()
def db(server_dsn):
    with psycopg.connect(server_dsn, autocommit=True) as connection:
        yield connection


@pytest.fixture()
def rng():
    """KORVANTA_TEST_SEED replays a run; otherwise each run draws a fresh seed, shown on failure."""
    fixed = os.environ.get("KORVANTA_TEST_SEED", "")
    seed = int(fixed) if fixed.isdigit() else random.SystemRandom().randrange(1 << 32)
    generator = random.Random(seed)
    generator.seed_note = f"seed {seed} (replay with KORVANTA_TEST_SEED={seed})"
    return generator
