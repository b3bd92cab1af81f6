"""Prints the figures of one or more measuring runs (JSON files) as markdown tables."""
import json
import sys


def ms(f):
    if not f:
        return "-"
    if "error" in f:
        return "failed: " + f["error"]
    runs = f.get("runsMs")
    return f"{f['lastKeyMs']} ({', '.join(map(str, runs))})" if runs and len(runs) > 1 else str(f["lastKeyMs"])


def mib(rows, key):
    return f"{sum(r[key] for r in rows.values()):.0f}"


def main(paths):
    runs = [json.load(open(p)) for p in paths]
    names = sorted({k for r in runs for k in r.get("keys", {}) if k.count("-") == 1},
                   key=lambda k: (int(k.split("-")[0]), k))
    print("### One note key until the score settled (lastKeyMs, ms; the median of the runs in brackets)\n")
    print("| score | " + " | ".join(r["label"] for r in runs) + " |")
    print("|---|" + "---|" * len(runs))
    for n in names:
        bars, where = n.split("-")
        print(f"| {bars} bars, key at the {where} | " + " | ".join(ms(r["keys"].get(n)) for r in runs) + " |")
    edits(runs)
    print("\nLoad average (1/5/15 min) at start / end: " + "; ".join(
        f"{r['label']}: {'/'.join(f'{x:.1f}' for x in r['load'])} / {'/'.join(f'{x:.1f}' for x in r['loadAfter'])}"
        for r in runs))
    for r in runs:
        o = r.get("open")
        if o:
            print(f"\n### Opening {o.get('bars')} bars ({r['label']})\n")
            print("failed: " + o["error"] if "error" in o else
                  f"First screen drawn: {o['firstScreenMs']} ms; all drawn: {o['allDrawnMs']} ms")
        b = r.get("burst")
        if b:
            print(f"\n### Ten note keys typed 30 ms apart, {b.get('bars')} bars ({r['label']})\n")
            if "error" in b:
                print("failed: " + b["error"])
            else:
                line = f"First key to settled after the tenth: {b['firstKeyToSettledMs']} ms"
                if "lastKeyToSettledMs" in b:
                    line += f"; tenth key to settled: {b['lastKeyToSettledMs']} ms"
                if "perKeyMs" in b:
                    line += f"; each key to the next settled view (ms): {', '.join(map(str, b['perKeyMs']))}"
                print(line)
        t = r.get("typing")
        if t:
            print(f"\n### Idle CPU and memory, {t['bars']} bars ({r['label']})\n")
            if "error" in t:
                print("failed: " + t["error"])
            procs = sorted(set(t.get("afterFirstKey", {})) | set(t.get("idleCpuPercent", {})) | set(t.get("afterKeys", {})))
            print(f"| process | idle CPU % of a core (10 s) | RSS / PSS MiB after the first key | "
                  f"RSS / PSS MiB after {t.get('keys', '?')} keys |")
            print("|---|---|---|---|")
            def cell(part, name):
                row = t.get(part, {}).get(name)
                return f"{row['Rss']:.0f} / {row['Pss']:.0f}" if row else "-"
            for p in procs:
                cpu = t.get("idleCpuPercent", {}).get(p)
                print(f"| {p} | {'-' if cpu is None else f'{cpu:.1f}'} | {cell('afterFirstKey', p)} | {cell('afterKeys', p)} |")
            total_cpu = sum(t.get("idleCpuPercent", {}).values())
            first, keys = t.get("afterFirstKey"), t.get("afterKeys")
            print(f"| **all** | {total_cpu:.1f} | {mib(first, 'Rss') + ' / ' + mib(first, 'Pss') if first else '-'} | "
                  f"{mib(keys, 'Rss') + ' / ' + mib(keys, 'Pss') if keys else '-'} |")
            if t.get("idleBusiestThreads"):
                print("\nBusiest threads while idle (% of a core): " +
                      ", ".join(f"{k} {v}" for k, v in t["idleBusiestThreads"].items()))


def edits(runs):
    """Edits in the middle: one row per kind, a column per score length, with the ratio to
    the shortest score of the same run."""
    for r in runs:
        cells = {}
        for name, f in r.get("keys", {}).items():
            parts = name.split("-", 2)
            if len(parts) == 3:
                cells.setdefault(parts[2], {})[int(parts[0])] = f
        if not cells:
            continue
        sizes = sorted({n for row in cells.values() for n in row})
        print(f"\n### One edit in the middle until the score settled ({r['label']}, ms; ratio to {sizes[0]} bars)\n")
        print("| edit | " + " | ".join(f"{n} bars" for n in sizes) + " |")
        print("|---|" + "---|" * len(sizes))
        for kind, row in cells.items():
            base = row.get(sizes[0], {}).get("lastKeyMs")
            def cell(n):
                f = row.get(n)
                if not f or "error" in f or not base:
                    return ms(f)
                return ms(f) if n == sizes[0] else f"{ms(f)} ({f['lastKeyMs'] / base:.2f} ×)"
            print(f"| {kind} | " + " | ".join(cell(n) for n in sizes) + " |")


if __name__ == "__main__":
    main(sys.argv[1:])
