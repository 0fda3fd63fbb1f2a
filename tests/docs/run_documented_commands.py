#!/usr/bin/env python3
"""Runs the commands that README.md and docs/*.md give, as written, so that they stay true.

    run_documented_commands.py SOURCE_DIR BUILD_DIR [DOC...]

Commands are the lines of ```sh blocks and the "$ " lines of ```console blocks (with their
continuation lines). Each document runs as one bash script, stopping at the first failing command,
in a scratch copy of the repository whose build/release is BUILD_DIR, with HOME, TMPDIR and
VRTF_LOG_DIR in the scratch folder; what a command starts in the background ends with the document. Left out: the demo and the test suite (scripts/demo.sh,
scripts/test.sh, which run elsewhere), sudo and package installs.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = re.compile(r"(^|[\s;&|(])(\./)?scripts/(demo|test)\.sh\b|^\s*sudo\s|^\s*apt(-get)?\s")
BACKGROUND = re.compile(r"(?<![&>|])&(?![&>])")
# At the end: a background command that already ended must have ended well; the others are stopped.
FINISH = """finish() {
  local status=$? pid
  sleep 0.5
  for pid in "${background[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid"; wait "$pid" 2>/dev/null || true
    elif ! wait "$pid"; then
      echo "failed: a command started in the background" >&2; status=1
    fi
  done
  exit $status
}
trap finish EXIT
# A reader starts the next command when a server started in the background is up; on a busy
# machine that can take longer than the documented pause, so the script waits for it to listen.
listening() {
  for _ in $(seq 300); do
    ss -ltnpH 2>/dev/null | grep -q "pid=$1," && return 0
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
}"""
BLOCK = re.compile(r"^```(sh|console)[^\n]*\n(.*?)^```", re.S | re.M)


def commands_of(text):
    """The command lines of the document, continuation lines joined to their first line."""
    lines = []
    for kind, body in BLOCK.findall(text):
        pending = None
        for line in body.splitlines():
            if pending is not None:
                pending += "\n" + line
                if not line.endswith("\\"):
                    lines.append(pending)
                    pending = None
                continue
            if kind == "console":
                if not line.startswith("$ "):
                    continue  # what the command printed
                line = line[2:]
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line.endswith("\\"):
                pending = line
            else:
                lines.append(line)
        if pending is not None:
            lines.append(pending)
    return [line for line in lines if not SKIPPED.search(line)]


def scratch_repository(source, build, folder):
    """The repository's files as symbolic links, and build/release pointing at the build."""
    repo = os.path.join(folder, "repo")
    os.makedirs(os.path.join(repo, "build"))
    for name in os.listdir(source):
        if name not in ("build", ".git"):
            os.symlink(os.path.join(source, name), os.path.join(repo, name))
    os.symlink(build, os.path.join(repo, "build", "release"))
    return repo


def run(source, build, document):
    with open(document, encoding="utf-8") as f:
        commands = commands_of(f.read())
    if not commands:
        return True, 0
    with tempfile.TemporaryDirectory(prefix="vrtf-docs-") as folder:
        repo = scratch_repository(source, build, folder)
        home = os.path.join(folder, "home")
        os.mkdir(home)
        script = ["set -e", "background=()", "trap 'echo \"failed: $BASH_COMMAND\" >&2' ERR", FINISH]
        for command in commands:
            script.append("echo \"+ \"" + shlex_quote(command.replace("\n", " ")))
            script.append(command)
            if BACKGROUND.search(command):
                script.append("background+=($!); listening $!")
        os.mkdir(os.path.join(folder, "tmp"))
        # Logs and temporary folders stay in the scratch folder: run as root, a host program's
        # logs would otherwise land beside interpreters in system folders.
        env = dict(os.environ, HOME=home, TMPDIR=os.path.join(folder, "tmp"), VRTF_LOG_DIR=os.path.join(folder, "logs"))
        result = subprocess.run(["bash", "-c", "\n".join(script)], cwd=repo, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600, text=True)
        if result.returncode != 0:
            print(f"{os.path.relpath(document, source)}: a documented command failed (exit {result.returncode}):")
            print(result.stdout[-6000:])
            return False, len(commands)
    return True, len(commands)


def shlex_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def main(argv):
    source, build = os.path.realpath(argv[1]), os.path.realpath(argv[2])
    documents = argv[3:] or [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    failed = 0
    total = 0
    for document in documents:
        ok, count = run(source, build, document)
        total += count
        failed += 0 if ok else 1
        print(f"{os.path.relpath(document, source)}: {count} command(s) {'ran' if ok else 'FAILED'}")
    print(f"{len(documents) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
