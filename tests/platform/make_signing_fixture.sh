#!/usr/bin/env bash
# Makes a fresh release key pair (and a second, foreign one) and signs two
# manifests with the first, through the release tool itself. Run by the build,
# so every build's tests use keys made for them; no private key is committed.
set -euo pipefail
out=${1:?folder}
tool=${2:?sign-manifest}
mkdir -p "$out"
cd "$out"
openssl ecparam -name prime256v1 -genkey -noout -out release.pem 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out foreign.pem 2>/dev/null
"$tool" --public release.pem > release.pub
"$tool" --public foreign.pem > foreign.pub
printf '{"version":"0.9.0-beta","version_public":"0.9.0 (beta)","installer_url":"https://releases.invalid/Velmora-0.9.0.exe","sha256":"%064d","notes":"Ã© ✓"}\n' 0 > latest.json
printf '{"version":"9.9.9","installer_url":"https://evil.invalid/x.exe"}' > other.json
"$tool" release.pem latest.json >/dev/null
"$tool" release.pem other.json >/dev/null
"$tool" foreign.pem latest.json >/dev/null && mv latest.json.sig foreign.sig && "$tool" release.pem latest.json >/dev/null
