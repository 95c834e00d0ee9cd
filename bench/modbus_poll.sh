#!/bin/sh
# A Modbus RTU exchange at 115200 polled as fast as the master can, for
# ten minutes: Debian's mbpoll asks Debian's pymodbus server for ten input
# registers again and again, through two of linesim's Y-cables in a row
# (a relay between them).  taprec --format modbus records the first
# cable's COM1 and COM2, the raw csv recorder (taprec --format csv) the
# second's, in the same run: their CPU a byte and resident memory, and
# every answer pymodbus logged it sent found, paired, in the modbus file,
# every poll mbpoll made a request there.
#   bench/modbus_poll.sh [BUILD] [SECONDS]     (default build, 600)
set -eu
BUILD=${1:-build}
SECONDS_RUN=${2:-600}
[ -x /usr/bin/mbpoll ] || { echo "modbus_poll: mbpoll is not installed"; exit 0; }
/usr/bin/python3 -c 'import pymodbus.server' 2>/dev/null ||
    { echo "modbus_poll: pymodbus's server does not import"; exit 0; }
exec /usr/bin/python3 - "$BUILD" "$SECONDS_RUN" "$(dirname "$0")/.." <<'PY'
import os, re, select, signal, subprocess, sys, tempfile, threading, time

build, run_for, src = sys.argv[1], float(sys.argv[2]), sys.argv[3]
linesim = os.path.join(build, "bin", "linesim")
taprec = os.path.join(build, "bin", "taprec")
T = tempfile.mkdtemp(prefix="modbus-poll-")
baud = "115200"
procs = []

def start(args, out, err=subprocess.STDOUT):
    p = subprocess.Popen(args, stdout=open(out, "w"),
                         stderr=open(err, "w") if isinstance(err, str) else err)
    procs.append(p)
    return p

def wait_for(path, text, secs=20):
    end = time.monotonic() + secs
    while time.monotonic() < end:
        if os.path.exists(path) and text in open(path, errors="replace").read():
            return True
        time.sleep(0.02)
    sys.exit("modbus_poll: %s never said %r" % (path, text))

# Two cables: the master on a/master, the slave on b/slave, a relay
# between a/slave and b/master that passes bytes as they come.
for c in "ab":
    start([linesim, "tap", "--dir", T + "/" + c, "--baud", baud],
          T + "/linesim-" + c + ".out")
    wait_for(T + "/linesim-" + c + ".out", "SLAVE ")

def raw(path):
    import termios, tty
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    return fd

relay_stop = threading.Event()
def relay():
    x, y = raw(T + "/a/slave"), raw(T + "/b/master")
    other = {x: y, y: x}
    while not relay_stop.is_set():
        for fd in select.select([x, y], [], [], 0.2)[0]:
            os.write(other[fd], os.read(fd, 4096))
threading.Thread(target=relay, daemon=True).start()

slave = start(["/usr/bin/python3", src + "/tests/support/modbus_slave.py",
               T + "/b/slave", baud, "N", "1"], T + "/slave.out", T + "/slave.log")
wait_for(T + "/slave.log", "Serial connection established")

recorders = {}
for name, cable, fmt in (("modbus", "a", "modbus"), ("csv", "b", "csv")):
    env = dict(os.environ)
    env.pop("RTE_COM1", None); env.pop("RTE_COM2", None)
    out = T + "/rec." + ("mbus" if fmt == "modbus" else "csv")
    p = subprocess.Popen([taprec, "--com1", T + "/" + cable + "/com1",
                          "--com2", T + "/" + cable + "/com2", "--baud", baud,
                          "--format", fmt, "-o", out],
                         stderr=open(T + "/" + name + ".err", "w"), env=env)
    procs.append(p)
    wait_for(T + "/" + name + ".err", ": recording ")
    recorders[name] = (p, out)

master = start(["/usr/bin/mbpoll", "-m", "rtu", "-b", baud, "-P", "none",
                "-0", "-t", "3", "-r", "0", "-c", "10", "-l", "11",
                T + "/a/master"], T + "/mbpoll.out")
time.sleep(run_for)
master.send_signal(signal.SIGINT)
master.wait()
time.sleep(1.0)  # the last answer through both cables and the last time-out
usage = {}
for name, (p, out) in recorders.items():
    p.send_signal(signal.SIGTERM)
    _, status, ru = os.wait4(p.pid, 0)
    usage[name] = (status, ru)
relay_stop.set()
for p in procs:
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()

mb = open(T + "/mbpoll.out", errors="replace").read()
# Its statistics at the end, and each answered poll's ten values.
stats = re.search(r"(\d+) frames transmitted, (\d+) received, (\d+) errors", mb)
transmitted, received, errors = (int(x) for x in stats.groups())
polls_ok = len(re.findall(r"^\[0\]:\s+100\n(?:\[\d\]:\s+\d+\n){8}\[9\]:\s+109$", mb, re.M))
sent = re.findall(r"send: .*- b'([0-9a-f]+)'", open(T + "/slave.log").read())
lines = [l for l in open(recorders["modbus"][1]) if not l.startswith("#")]
reqs = [l for l in lines if " R req  01 04 " in l]
answers = [l for l in lines if " T ans  01 04 " in l]
def hexof(l):
    return "".join(l.split(" | ")[1].split("(")[0].split()).lower()
paired = sum(1 for l in answers if "(answers " in l)
found = sum(1 for a, s in zip(answers, sent) if hexof(a) == s)
csv_rows = sum(1 for l in open(recorders["csv"][1]) if l[:1].isdigit())

def bytes_of(name):
    err = open(T + "/" + name + ".err").read()
    return sum(int(n) for n in re.findall(r"COM[12] \S+: (\d+) bytes", err))

print("modbus_poll: %.0f s at %s 8N1, mbpoll -l 11 (input registers 0-9)" % (run_for, baud))
print("modbus_poll: mbpoll: %d requests sent, %d answers received, %d errors, %d polls printed whole; pymodbus sent %d answers"
      % (transmitted, received, errors, polls_ok, len(sent)))
print("modbus_poll: modbus file: %d requests, %d answers (%d paired), %d of pymodbus's answers found byte for byte, in order"
      % (len(reqs), len(answers), paired, found))
print("modbus_poll: csv file: %d rows" % csv_rows)
for name in ("modbus", "csv"):
    status, ru = usage[name]
    n = bytes_of(name)
    cpu = ru.ru_utime + ru.ru_stime
    print("modbus_poll: taprec --format %-6s exit %d, %d bytes, CPU %.2f s (user %.2f, system %.2f), %.0f ns a byte, max resident %.1f MiB"
          % (name, os.waitstatus_to_exitcode(status), n, cpu, ru.ru_utime, ru.ru_stime,
             cpu * 1e9 / max(n, 1), ru.ru_maxrss / 1024.0))
# The last request may have been answered after mbpoll was stopped: an
# answer it did not wait for is in the file and in pymodbus's log.
ok = (len(reqs) == transmitted and polls_ok == received
      and received <= len(answers) == len(sent) and found == len(sent)
      and paired == len(answers) and csv_rows == bytes_of("csv")
      and bytes_of("csv") == bytes_of("modbus"))
print("modbus_poll: every poll a request and every answer found: %s" % ("yes" if ok else "NO"))
if ok:
    subprocess.run(["rm", "-rf", T])
else:
    print("modbus_poll: kept " + T)
sys.exit(0 if ok else 1)
PY
