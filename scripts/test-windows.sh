#!/usr/bin/env bash
# The Windows check: the cross build, its zip and installer, and the program under Wine. The
# suite itself, and the receive rig it builds, live in tests/windows/.
#
# Usage: scripts/test-windows.sh [--program-only] [build-dir]   (default: build-windows)
set -euo pipefail
exec bash "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/windows/test-windows.sh" "$@"
