# SPDX-License-Identifier: MIT
# needs: ssh
# The two forms of doc/several-machines.md that spread the runs over
# machines by ssh, taken from the guide as it stands:
# the one for machines that share a folder (parallel -S) and the one for
# machines that share none (the split-on script). The machines are two
# logins, host1 and host2, into an OpenSSH server that the case starts on
# 127.0.0.1 and a free high port, with a host key, a user key and a
# configuration of its own, all in the case's scratch folder; the server
# gives its logins the case's PATH, so that they find the build's Quarnel,
# and a home and a folder for temporary files of their own. The tree holds
# names with a blank, a quote, a newline and a leading dash, a symbolic
# link, a container of twelve streams, and two damaged containers. Every
# run must split each container beside itself, with its log, name the
# damaged ones on standard error and count them in its exit status. Last,
# the split-on form runs with every archive it gets back cut short by the
# ssh command: every container must then be named on standard error and
# counted as failed, with nothing unpacked and every copy kept on the
# remote side.

# readme_command WORDS...: the first command of the guide that holds each
# of the words; readme_script: the script shown there, which begins with
# #!/bin/sh. The case stops where the guide shows neither. Each reads
# the whole guide, so that the writer before it never meets a closed pipe.
section() {
  cat "$SOURCE_DIR/doc/several-machines.md"
}
readme_command() {
  local command
  command=$(section | awk -v words="$*" '
    BEGIN { n = split(words, word, " ") }
    found || !/^    / { next }
    { for (i = 1; i <= n; i++) if (!index($0, word[i])) next; print substr($0, 5); found = 1 }')
  if [ -z "$command" ]; then
    echo "doc/several-machines.md shows no command with: $*" >&2
    return 1
  fi
  printf '%s\n' "$command"
}
readme_script() {
  section | awk '
    $0 == "    #!/bin/sh" && !done { inside = 1 }
    inside && /^[^ ]/ { inside = 0; done = 1 }
    inside { print substr($0, 5) }' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}
shared=$(readme_command '| parallel' '-S :,host1,host2')
remote=$(readme_command '| parallel' split-on)
script=$(readme_script)
if [ -z "$script" ]; then
  echo "doc/several-machines.md shows no script that begins with #!/bin/sh" >&2
  exit 1
fi

# ---- The server and its two logins
ssh_bin=$(command -v ssh)
sshd_bin=$(command -v sshd || echo /usr/sbin/sshd)
server=$CASE_TMP/server
mkdir -p "$server/home" "$server/tmp" "$CASE_TMP/bin" "$CASE_TMP/home"
ssh-keygen -q -t ed25519 -N '' -C host -f "$server/host_key"
ssh-keygen -q -t ed25519 -N '' -C user -f "$server/user_key"
cp "$server/user_key.pub" "$server/authorized_keys"
export HOME=$CASE_TMP/home
# The split-on script, from the guide, and an ssh that reads the case's
# configuration; CASE_CUT makes it cut short what a command that unpacks an
# archive there sends back (split-on's second login).
printf '%s\n' "$script" >"$CASE_TMP/bin/split-on"
cat >"$CASE_TMP/bin/ssh" <<EOF
#!/bin/sh
if [ -n "\${CASE_CUT:-}" ]; then
  case \$* in *'tar -xf -'*) '$ssh_bin' -F '$server/ssh_config' "\$@" | head -c 3000; exit 0 ;; esac
fi
exec '$ssh_bin' -F '$server/ssh_config' "\$@"
EOF
chmod +x "$CASE_TMP/bin/split-on" "$CASE_TMP/bin/ssh"
export PATH="$CASE_TMP/bin:$PATH"

sshd_pid=
stop_server() {
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
# start_server PORT: starts sshd on the port and waits until it listens, for
# a minute at most. It returns 1 where sshd ends because the port is taken;
# where sshd ends for another reason, or does not listen within the minute,
# the case stops, showing sshd's log. As root, sshd wants the folder
# /run/sshd, which a machine that never ran its sshd service lacks: the
# server gets a /run of its own, in a mount namespace of its own.
start_server() {
  cat >"$server/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $1
HostKey $server/host_key
AuthorizedKeysFile $server/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
PidFile none
SetEnv "PATH=$PATH" "HOME=$server/home" "TMPDIR=$server/tmp"
EOF
  cat >"$server/ssh_config" <<EOF
Host host1 host2
  HostName 127.0.0.1
  Port $1
  User $(id -un)
  IdentityFile $server/user_key
  IdentitiesOnly yes
  BatchMode yes
  UserKnownHostsFile $server/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  LogLevel ERROR
EOF
  echo "[127.0.0.1]:$1 $(cat "$server/host_key.pub")" >"$server/known_hosts"
  : >"$server/sshd.log"
  if [ "$(id -u)" = 0 ]; then
    unshare -m sh -c 'mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd && exec "$0" -D -e -f "$1"' \
      "$sshd_bin" "$server/sshd_config" 2>"$server/sshd.log" &
  else
    "$sshd_bin" -D -e -f "$server/sshd_config" 2>"$server/sshd.log" &
  fi
  sshd_pid=$!
  local deadline=$((SECONDS + 60)) status=0
  until grep -q 'Server listening' "$server/sshd.log"; do
    if ! kill -0 "$sshd_pid" 2>/dev/null; then
      wait "$sshd_pid" || status=$?
      sshd_pid=
      grep -q 'Address already in use' "$server/sshd.log" && return 1
      echo "sshd ended with status $status before it listened on port $1:" >&2
      cat "$server/sshd.log" >&2
      exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "sshd did not listen on port $1 within a minute:" >&2
      cat "$server/sshd.log" >&2
      exit 1
    fi
    sleep 0.05
  done
}
# A high port picked at random, and another while the one picked is taken.
for ((tries = 1; ; tries++)); do
  start_server $((20000 + RANDOM % 40000)) && break
  if [ $tries -ge 20 ]; then
    echo "sshd found each of the 20 ports it was given taken; for the last it said:" >&2
    cat "$server/sshd.log" >&2
    exit 1
  fi
done

title "the guide's check of the PATH that ssh gives host1 and host2"
for host in host1 host2; do
  if [ "$(ssh "$host" command -v Quarnel)" = "$(command -v Quarnel)" ]; then
    echo "ssh $host command -v Quarnel: the build's Quarnel"
  else
    echo "ssh $host command -v Quarnel: not the build's Quarnel" >&2
    cat "$server/sshd.log" >&2
    exit 1
  fi
done

# ---- The tree, made once and copied afresh for each run; want/ holds the
# stream files each container must give, named after it.
mkdir -p tree/sub/deeper media want
mkcontainer -e want/a tree/a.qrn 3 1,2,3 4,5,6
mkcontainer -e "want/two words" "tree/sub/deeper/two words.qrn" 2 10,20 30,40
mkcontainer -e "want/it's" "tree/sub/it's.qrn" 1 11 12
mkcontainer -e $'want/new\nline' $'tree/sub/new\nline.qrn' 2 13,14
mkcontainer -e want/-dash tree/-dash.qrn 1 9
mkcontainer -e want/twelve tree/sub/twelve.qrn 12 1,2,3,4,5,6,7,8,9,10,11,12
mkcontainer -e want/linked media/linked.qrn 2 7,8
ln -s ../media/linked.qrn tree/linked.qrn
# A chunk of type 4, and a container cut 128 bytes into stream 0's slice
# of its second chunk: stream 0 keeps its first slice, stream 1 all of its.
mkcontainer -e want/badtype tree/sub/badtype.qrn 2 1,2 3,4 -y 1=4
mkcontainer -e want/cut whole.qrn 2 100,200 300,400
head -c 600 whole.qrn >tree/sub/cut.qrn
containers=(a "sub/deeper/two words" "sub/it's" $'sub/new\nline' -dash sub/twelve linked sub/badtype sub/cut)

# batch COMMAND: runs the command with sh in the folder above films, what
# it prints on standard error sorted, since runs side by side end in any
# order. Which machine took a run varies, and so does split-on's folder on
# the remote side: they are shown as HOST and DIR. tar's own messages about
# an archive cut short are counted, not shown, and GNU parallel's warning
# on a loaded machine is left out. GNU parallel's files for the runs'
# output go in the case's folder for temporary files, not in /tmp.
batch() {
  local status=0
  TMPDIR=$CASE_TMP sh -c "$1" 2>"$CASE_TMP/batch.err" || status=$?
  without_pace_warnings "$CASE_TMP/batch.err" | grep -v '^tar: ' | sed 's/; host[12] keeps them in .*/; HOST keeps them in DIR/' | sort >&2
  grep -q '^tar: ' "$CASE_TMP/batch.err" && echo "(and tar's messages on the archives cut short)" >&2
  return $status
}

# remote_left: what the runs left on the remote side, in its folder for
# temporary files.
remote_left() {
  echo "left on the remote side: $(find "$server/tmp" -mindepth 1 -maxdepth 1 | wc -l | tr -d ' ') folders, $(find "$server/tmp" -name '*.qrn.log' | wc -l | tr -d ' ') logs, $(find "$server/tmp" -name '*.qrn_[0-9][0-9][0-9]' | wc -l | tr -d ' ') stream files"
}

rm -rf films
cp -R tree films
title "machines that share the folder: parallel -S :,host1,host2"
run batch "$shared"
outcome >"$CASE_TMP/first"
cat "$CASE_TMP/first"

rm -rf films
cp -R tree films
title "machines that share no folder: split-on"
run batch "$remote"
outcome >"$CASE_TMP/outcome"
if cmp -s "$CASE_TMP/first" "$CASE_TMP/outcome"; then
  echo "files, stream files and logs as after parallel -S"
else
  echo "files, stream files and logs differ from those after parallel -S:"
  diff "$CASE_TMP/first" "$CASE_TMP/outcome" || true
fi
remote_left

rm -rf films
cp -R tree films
title "machines that share no folder: split-on, every archive that comes back cut short"
CASE_CUT=1 run batch "$remote"
find films ! -type d -print0 | sort -z | sed -z 's/\n/\\n/g' | tr '\0' '\n'
remote_left
