"""The workbench: a local web application (Starlette) over the library, the index and the
rule files it was given. ``korvanta serve`` runs it."""
