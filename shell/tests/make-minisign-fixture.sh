#!/bin/sh
# Makes two Minisign key pairs without passwords and signatures of a small package in $1.
set -eu
cd "$1"
minisign -G -W -f -p good.pub -s good.key >/dev/null
minisign -G -W -f -p other.pub -s other.key >/dev/null
printf '#!/bin/sh\necho installed\n' > package
printf '#!/bin/sh\necho INSTALLED\n' > package.altered
minisign -S -s good.key -m package -x package.minisig -t "kavix test package" >/dev/null
minisign -S -l -s good.key -m package -x package.legacy.minisig >/dev/null
minisign -S -s other.key -m package -x package.other.minisig >/dev/null
base64 -w0 good.pub > good.pub.b64
