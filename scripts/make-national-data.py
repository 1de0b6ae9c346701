#!/usr/bin/python3
"""Makes a reference-data set of national size and request files for every mode.

Everything is invented and follows from the seed: the same seed gives the
same bytes. The data set is the sample data (data/sample/, whose rows hold
every name the modes rely on) with a large classification of its own added:
diagnosis and procedure code sets, hierarchies, complication and procedure
lists, rules of every kind with gates, nested chains, combinations,
unbundling rows and HRG descriptions. The six tables are written as CSV into
OUT/plain/ and enciphered with `varnel tables encrypt` into OUT/, with the
key in OUT/TableFileKey.txt, so that OUT/ is a data folder for --data and
CS_Prepare. The requests go to OUT/requests/<mode>.jsonl.

Standard library only: run it with Debian's /usr/bin/python3.
"""

import argparse
import json
import os
import random
import string
import subprocess
import sys

TABLES = ["ValidationLists", "Lists", "RuleDefs", "TriggerAndRulesToHrg", "Combination", "Code"]
HEADERS = {"TriggerAndRulesToHrg": "TriggerSet,CodeType,TriggerValue,Rule,HRG,Description,GateRule,ErrorCode",
           "Combination": "Key,Rule,Value"}

UNBUNDLING_SETS = ["Uassess", "UChem1", "UChem2", "UDrugs", "URad", "URadiot1", "URadiot2", "Urehab", "URenal"]


class Tables:
    """The rows of the six tables, in the order they are written."""

    def __init__(self):
        self.rows = {t: [] for t in TABLES}

    def add(self, table, *fields):
        self.rows[table].append(",".join(fields))

    def count(self):
        return sum(len(r) for r in self.rows.values())


def read_sample(sample_dir, tables, taken):
    """Adds the sample fragments, in file-name order, and notes their codes."""
    for table in TABLES:
        folder = os.path.join(sample_dir, table)
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".csv") or name == "00-header.csv":
                continue
            with open(os.path.join(folder, name), encoding="ascii") as f:
                for line in f.read().splitlines():
                    if not line:
                        continue
                    tables.rows[table].append(line)
                    for field in line.split(","):
                        taken.add(field)


class Classification:
    """The invented code sets, drawn once from the seed."""

    def __init__(self, rng, taken, diagnoses, procedures):
        self.rng = rng
        self.taken = taken
        self.diagnosis_letters = [c for c in "ABCDEFGHIJKLMNOPQRST"]
        self.procedure_letters = [c for c in "ABCDEFGHIJKLMNOPQRSTVWX"]
        self.diagnoses = self._diagnoses(diagnoses)
        self.procedures = self._procedures(procedures)
        self.approach = self._qualifiers("Y", 320)
        self.site = self._qualifiers("Z", 700)

    def _free(self, code):
        return code not in self.taken

    def _diagnoses(self, wanted):
        # Categories of ten subdivided codes, and categories with a single
        # undivided code ending in X, as a diagnosis coding scheme has.
        categories = [l + "%02d" % n for l in self.diagnosis_letters for n in range(100)]
        self.rng.shuffle(categories)
        codes = []
        for category in categories:
            if len(codes) >= wanted:
                break
            if self.rng.random() < 0.12:
                subdivided = [category + "X"]
            else:
                subdivided = [category + str(d) for d in range(10)]
            codes.extend(c for c in subdivided if self._free(c))
        codes = codes[:wanted]
        codes.sort()
        return codes

    def _procedures(self, wanted):
        categories = [l + "%02d" % n for l in self.procedure_letters for n in range(100)]
        self.rng.shuffle(categories)
        codes = []
        for category in categories:
            if len(codes) >= wanted:
                break
            width = self.rng.randint(4, 10)
            codes.extend(c for c in (category + str(d) for d in range(width)) if self._free(c))
        codes = codes[:wanted]
        codes.sort()
        return codes

    def _qualifiers(self, letter, wanted):
        numbers = self.rng.sample(range(1000), wanted)
        return sorted(c for c in (letter + "%03d" % n for n in numbers) if self._free(c))


class HrgNames:
    """Invented HRG roots: two letters, two digits; never beginning with U."""

    def __init__(self, rng, taken):
        self.rng = rng
        self.used = set(taken)
        self.codes = []  # (code, description) in creation order

    def root(self, chapter):
        while True:
            r = chapter + self.rng.choice(string.ascii_uppercase) + "%02d" % self.rng.randint(1, 99)
            if r not in self.used:
                self.used.add(r)
                return r

    def hrg(self, root, split, description):
        code = root + split
        self.codes.append((code, description))
        return code


def weighted(rng, pairs):
    total = sum(w for _, w in pairs)
    x = rng.random() * total
    for value, w in pairs:
        x -= w
        if x < 0:
            return value
    return pairs[-1][0]


def build_tables(rng, sample_dir, diagnosis_count, procedure_count):
    tables = Tables()
    taken = set()
    read_sample(sample_dir, tables, taken)
    cls = Classification(rng, taken, diagnosis_count, procedure_count)
    hrgs = HrgNames(rng, taken)
    t = tables.add

    # Names of the request generator's pools, filled on the way.
    pools = {}

    # --- Validation lists: the code sets and the extended small lists.
    for code in cls.diagnoses:
        t("ValidationLists", "ICD", code)
    for code in cls.procedures + cls.approach + cls.site:
        t("ValidationLists", "OPCS", code)
    specialties = sorted({"%03d" % n for n in rng.sample(range(100, 990), 70)} |
                         {"100", "101", "110", "120", "130", "180", "300", "301", "320", "340", "400", "420",
                          "430", "500", "501", "502", "560", "654", "800"})
    for s in specialties:
        t("ValidationLists", "MAINSPEF", s)
        t("ValidationLists", "TRETSPEF", s)
    for n in ["52", "53", "57", "58", "99"]:
        t("ValidationLists", "CCAC", n)
    for n in range(1, 25):
        t("ValidationLists", "Invest", "%02d" % n)
        t("ValidationLists", "Treat", "%02d" % n)
    for n in range(121, 366):
        t("ValidationLists", "EpiDur", str(n))
    pools["specialties"] = specialties

    # --- Age, sex, stay and day lists for the rules.
    def number_list(name, values):
        for v in values:
            t("Lists", name, str(v), "1")

    number_list("NatAgeChild", range(0, 18))
    number_list("NatAgeInfant", range(0, 2))
    number_list("NatAgeOver64", range(65, 121))
    number_list("NatAgeOver79", range(80, 121))
    number_list("NatAgeUnder19", range(0, 19))
    number_list("NatSexMale", [1])
    number_list("NatSexFemale", [2])
    number_list("NatDied", [4])
    number_list("NatDayCase", [2])
    number_list("NatLongStay", range(15, 366))
    number_list("NatShortStay", range(0, 2))
    number_list("NatCriticalDays", range(1, 366))
    number_list("NatElective", [11, 12, 13])
    number_list("NatEmergency", [21, 22, 23, 24, 25, 28, "2A", "2B", "2C", "2D"])

    rules = []  # RuleDefs rows

    def rule(name, kind, item, first="", last="", threshold="", list_name=""):
        rules.append(",".join([name, kind, item, first, last, threshold, list_name]))

    rule("NatChild", "DataItemInList", "Age", "1", "1", "", "NatAgeChild")
    rule("NatInfant", "DataItemInList", "Age", "1", "1", "", "NatAgeInfant")
    rule("NatOver64", "DataItemInList", "Age", "1", "1", "", "NatAgeOver64")
    rule("NatOver79", "DataItemInList", "Age", "1", "1", "", "NatAgeOver79")
    rule("NatUnder19", "DataItemInList", "Age", "1", "1", "", "NatAgeUnder19")
    rule("NatMale", "DataItemInList", "SEX", "1", "1", "", "NatSexMale")
    rule("NatFemale", "DataItemInList", "SEX", "1", "1", "", "NatSexFemale")
    rule("NatDayCase", "DataItemInList", "CLASSPAT", "1", "1", "", "NatDayCase")
    rule("NatLongStay", "dataiteminlist", "EpiDur", "1", "1", "", "NatLongStay")
    rule("NatElective", "DataItemInList", "ADMIMETH", "1", "1", "", "NatElective")
    rule("NatEmergency", "DataItemInList", "ADMIMETH", "1", "1", "", "NatEmergency")
    # Died within a day: two lines; critical-care days read from the day array.
    rule("NatDiedShort", "DataItemInList", "DISMETH", "1", "1", "", "NatDied")
    rule("NatDiedShort", "DataItemInList", "EpiDur", "1", "1", "", "NatShortStay")
    rule("NatCritical", "DataItemInList", "EpiDur", "2", "4", "", "NatCriticalDays")
    rule("NatCriticalChild", "DataItemInList", "EpiDur", "2", "4", "", "NatCriticalDays")
    rule("NatCriticalChild", "DataItemInList", "Age", "1", "1", "", "NatAgeChild")

    # --- Diagnosis hierarchy, poorly coded diagnoses, complication lists.
    dx = cls.diagnoses
    for code in dx:
        t("Lists", "DiagHier", code, str(rng.randint(1, 400)))
    pnco = rng.sample(dx, 320)
    for code in sorted(pnco):
        t("Lists", "PNCO", code, "1")

    cc_groups = 140
    cc_lists = []
    for g in range(cc_groups):
        name = "NatCc%03d_CC" % g
        members = rng.sample(dx, rng.randint(90, 420))
        for code in members:
            t("Lists", name, code, "1")
        cc_lists.append((name, members))
        rule("NatCcMajor%03d" % g, "DataItemInList", "Diagnosis", "2", "99", "", name)
    weight_lists = []
    for g in range(70):
        name = "NatCcWeight%03d_CC" % g
        members = rng.sample(dx, rng.randint(150, 380))
        for code in members:
            t("Lists", name, code, str(weighted(rng, [(1, 6), (2, 3), (3, 1)])))
        weight_lists.append((name, members))
        rule("NatCcScore%03d" % g, "SumListValues", "Diagnosis", "2", "", str(rng.randint(2, 5)), name)
        rule("NatCcDistinct%03d" % g, "SumDistinctValues", "Diagnosis", "2", "", str(rng.randint(2, 4)), name)
    pools["cc_members"] = [m for _, m in cc_lists[:40]] + [m for _, m in weight_lists[:20]]

    # --- Procedure hierarchy, qualifiers, procedure lists and chains.
    px = cls.procedures
    ranked = rng.sample(px, int(len(px) * 0.9))
    ranked_set = set(ranked)
    for code in px:
        if code in ranked_set:
            t("Lists", "ProcHier", code, str(weighted(rng, [(rng.randint(1, 30), 5), (rng.randint(31, 200), 3),
                                                             (rng.randint(201, 999), 1)])))
        elif rng.random() < 0.3:
            t("Lists", "ProcHier", code, "-1")
    for code in cls.approach:
        t("Lists", "Approach", code, "1")
    for code in cls.site:
        t("Lists", "Site", code, "1")
    mtph = rng.sample(ranked, 450)
    for code in mtph:
        t("Lists", "MTPH", code, str(rng.randint(1, 60)))

    lap_lists = []
    for g in range(12):
        name = "NatApproach%02d" % g
        members = rng.sample(cls.approach, rng.randint(3, 25))
        for code in members:
            t("Lists", name, code, "1")
        lap_lists.append(members)
        rule("NatApproachRel%02d" % g, "RelDataItemInList", "Procedure", "", "", "", name)
    site_lists = []
    for g in range(10):
        name = "NatSite%02d" % g
        members = rng.sample(cls.site, rng.randint(4, 40))
        for code in members:
            t("Lists", name, code, "1")
        site_lists.append(members)
        rule("NatSiteRel%02d" % g, "RelDataItemInList", "Procedure", "", "", "", name)
        rule("NatSiteNext%02d" % g, "NextDataItemInList", "Procedure", "", "", "", name)
    proc_groups = []
    for g in range(420):
        name = "NatProcGroup%03d" % g
        members = rng.sample(px, rng.randint(15, 110))
        for code in members:
            t("Lists", name, code, "1")
        proc_groups.append(members)
        rule("NatWithProc%03d" % g, "DataItemInList", "Procedure", "1", "24", "", name)
        if g % 4 == 0:
            rule("NatAllProc%03d" % g, "AllDataItemInList", "Procedure", "1", "24", "", name)
        if g % 5 == 0:
            rule("NatProcCount%03d" % g, "SumDistinctValues", "Procedure", "1", "24", "2", name)
    nested = []
    for g in range(45):
        name = "NatChain%02d" % g
        heads = rng.sample(px, rng.randint(20, 90))
        quals = rng.sample(cls.approach + cls.site, rng.randint(10, 40))
        for code in heads:
            t("Lists", name, code, "1")
        for code in quals:
            t("Lists", name, code, str(rng.randint(2, 3)))
        nested.append((heads, quals))
        rule("NatChain%02d" % g, "NestedDataItemInList", "Procedure", "1", "24", str(rng.randint(2, 3)), name)
    pools["nested"] = nested[:20]
    # Two-line rules: a procedure group together with a complication list or an age.
    for g in range(160):
        rule("NatProcCc%03d" % g, "DataItemInList", "Procedure", "1", "24", "", "NatProcGroup%03d" % g)
        rule("NatProcCc%03d" % g, "DataItemInList", "Diagnosis", "2", "99", "", cc_lists[g % cc_groups][0])
    rule("NatNeverDgvp", "DGVPInList", "Procedure", "1", "24", "", "NatProcGroup000")

    # --- Combinations: a procedure with a partner next to it or anywhere.
    combined = []
    combination_rows = []
    keys = rng.sample(ranked, 1900)
    for i, key in enumerate(keys):
        partners = rng.sample(px, rng.randint(1, 3))
        for j, partner in enumerate(partners):
            name = "NatComb%04d_%d" % (i, j)
            t("Lists", name, partner, "1")
            kind = "NextDataItemInList" if rng.random() < 0.55 else "DataItemInList"
            if kind == "NextDataItemInList":
                rule(name, kind, "Procedure", "", "", "", name)
            else:
                rule(name, kind, "Procedure", "1", "24", "", name)
            value = key + "+" + partner
            combination_rows.append(",".join([key, name, value]))
            combined.append((key, partner, value))
    for _, _, value in combined:
        t("Lists", "ProcHier", value, str(rng.randint(150, 999)))
    pools["combinations"] = combined

    for row in rules:
        tables.rows["RuleDefs"].append(row)
    for row in combination_rows:
        tables.rows["Combination"].append(row)

    # --- Triggers.
    def trig(trigger_set, code_type, value, rule_name, hrg, description, gate="TRUE", error=""):
        t("TriggerAndRulesToHrg", trigger_set, code_type, value, rule_name, hrg, description, gate, error)

    # Diagnosis HRGs: roots shared by a handful of categories, split by
    # complications; children under a gate of their own in some roots.
    dx_by_category = {}
    for code in dx:
        dx_by_category.setdefault(code[:3], []).append(code)
    categories = sorted(dx_by_category)
    dx_triggered = []
    errors_dx = []
    i = 0
    while i < len(categories):
        span = rng.randint(1, 6)
        chapter = rng.choice("ABCDEFGHJKLMNPQRSTVWY")
        root = hrgs.root(chapter)
        g = rng.randrange(cc_groups)
        w = rng.randrange(len(weight_lists))
        shape = weighted(rng, [("single", 3), ("cc", 5), ("score", 3), ("child", 2), ("age", 1)])
        for category in categories[i:i + span]:
            for code in dx_by_category[category]:
                r = rng.random()
                if r < 0.012:
                    trig("Core1", "ICD", code, "TRUE", "UZ01Z", "Invalid primary diagnosis", "TRUE", "UZ01")
                    errors_dx.append(code)
                    continue
                if r < 0.025:
                    trig("Core1", "ICD", code, "TRUE", "UZ01Z", "Poorly coded primary diagnosis", "TRUE", "UZ02")
                    errors_dx.append(code)
                    continue
                if r < 0.03:
                    trig("Core1", "ICD", code, "NatChild", "UZ01Z", "Diagnosis conflicts with age", "TRUE", "UZ03")
                elif r < 0.035:
                    trig("Core1", "ICD", code, "NatMale", "UZ01Z", "Diagnosis conflicts with sex", "TRUE", "UZ04")
                if r > 0.985:
                    continue  # a valid diagnosis without an HRG of its own
                dx_triggered.append(code)
                if shape == "single":
                    trig("Core1", "ICD", code, "TRUE", hrgs.hrg(root, "Z", "Diagnosis group " + root), "Diagnosis")
                elif shape == "cc":
                    trig("Core1", "ICD", code, "NatCcMajor%03d" % g, hrgs.hrg(root, "A", root + " with major CC"), "Major")
                    trig("Core1", "ICD", code, "NatCcScore%03d" % w, hrgs.hrg(root, "B", root + " with CC"), "CC")
                    trig("Core1", "ICD", code, "TRUE", hrgs.hrg(root, "C", root + " without CC"), "No CC")
                elif shape == "score":
                    trig("Core1", "ICD", code, "NatCcDistinct%03d" % w, hrgs.hrg(root, "A", root + " score 2+"), "Score")
                    trig("Core1", "ICD", code, "NatLongStay", hrgs.hrg(root, "B", root + " long stay"), "Long")
                    trig("Core1", "ICD", code, "TRUE", hrgs.hrg(root, "C", root + " other"), "Other")
                elif shape == "child":
                    croot = root[:-2] + "%02d" % ((int(root[-2:]) + 50) % 100)
                    trig("Core1", "ICD", code, "NatCcMajor%03d" % g, hrgs.hrg("P" + croot[1:], "A", "Child " + root), "Child CC", "NatChild")
                    trig("Core1", "ICD", code, "TRUE", hrgs.hrg("P" + croot[1:], "B", "Child " + root), "Child", "NatChild")
                    trig("Core1", "ICD", code, "NatCcMajor%03d" % g, hrgs.hrg(root, "A", root + " with CC"), "Adult CC")
                    trig("Core1", "ICD", code, "TRUE", hrgs.hrg(root, "B", root + " without CC"), "Adult")
                else:
                    trig("Core1", "ICD", code, "NatOver79", hrgs.hrg(root, "A", root + " over 79"), "Old")
                    trig("Core1", "ICD", code, "NatOver64", hrgs.hrg(root, "B", root + " over 64"), "Older")
                    trig("Core1", "ICD", code, "NatCcMajor%03d" % g, hrgs.hrg(root, "C", root + " with CC"), "CC")
                    trig("Core1", "ICD", code, "TRUE", hrgs.hrg(root, "D", root + " without CC"), "None")
        i += span
    pools["primary"] = dx_triggered
    pools["error_dx"] = errors_dx
    pools["diagnoses"] = dx

    # Procedure HRGs: the ranked procedures, with approach, site, chain,
    # other-procedure and complication splits under optional gates.
    proc_triggered = []
    by_root = ranked[:]
    by_root.sort()
    i = 0
    while i < len(by_root):
        span = rng.randint(2, 12)
        root = hrgs.root(rng.choice("ABCDEFGHJKLMNQRSTVWY"))
        shape = weighted(rng, [("single", 4), ("approach", 2), ("site", 2), ("chain", 1), ("proc", 2), ("cc", 3),
                               ("gated", 1)])
        a = rng.randrange(len(lap_lists))
        s = rng.randrange(len(site_lists))
        c = rng.randrange(len(nested))
        p = rng.randrange(len(proc_groups))
        g = rng.randrange(cc_groups)
        for code in by_root[i:i + span]:
            r = rng.random()
            if r < 0.008:
                trig("Core1", "OPCS", code, "TRUE", "UZ01Z", "Invalid procedure", "TRUE", "UZ05")
                continue
            if r < 0.014:
                trig("Core1", "OPCS", code, "TRUE", "UZ01Z", "Poorly coded procedure", "TRUE", "UZ06")
                continue
            proc_triggered.append((code, shape, a, s, c))
            if shape == "single":
                trig("Core1", "OPCS", code, "TRUE", hrgs.hrg(root, "Z", "Procedure group " + root), "Procedure")
            elif shape == "approach":
                trig("Core1", "OPCS", code, "NatApproachRel%02d" % a, hrgs.hrg(root, "A", root + " by approach"), "Approach")
                trig("Core1", "OPCS", code, "TRUE", hrgs.hrg(root, "B", root + " open"), "Open")
            elif shape == "site":
                trig("Core1", "OPCS", code, "NatSiteRel%02d" % s, hrgs.hrg(root, "A", root + " both sides"), "Site")
                trig("Core1", "OPCS", code, "TRUE", hrgs.hrg(root, "B", root + " one side"), "One side")
            elif shape == "chain":
                trig("Core1", "OPCS", code, "NatChain%02d" % c, hrgs.hrg(root, "A", root + " chain"), "Chain")
                trig("Core1", "OPCS", code, "TRUE", hrgs.hrg(root, "B", root + " alone"), "Alone")
            elif shape == "proc":
                trig("Core1", "OPCS", code, "NatProcCc%03d" % (p % 160), hrgs.hrg(root, "A", root + " with both"), "Both")
                trig("Core1", "OPCS", code, "NatWithProc%03d" % p, hrgs.hrg(root, "B", root + " with other"), "Other")
                trig("Core1", "OPCS", code, "TRUE", hrgs.hrg(root, "C", root + " alone"), "Alone")
            elif shape == "cc":
                trig("Core1", "OPCS", code, "NatCcMajor%03d" % g, hrgs.hrg(root, "A", root + " with CC"), "CC")
                trig("Core1", "OPCS", code, "NatCcScore%03d" % (g % 70), hrgs.hrg(root, "B", root + " score"), "Score")
                trig("Core1", "OPCS", code, "TRUE", hrgs.hrg(root, "C", root + " without CC"), "No CC")
            else:
                trig("Core1", "OPCS", code, "NatCcMajor%03d" % g, hrgs.hrg(root, "A", root + " child CC"), "Child", "NatUnder19")
                trig("Core1", "OPCS", code, "TRUE", hrgs.hrg(root, "B", root + " child"), "Child", "NatUnder19")
                trig("Core1", "OPCS", code, "NatDayCase", hrgs.hrg(root, "C", root + " day case"), "Day case")
                trig("Core1", "OPCS", code, "TRUE", hrgs.hrg(root, "D", root), "Adult")
        i += span
    for _, _, value in combined:
        root = hrgs.root(rng.choice("EFHKLM"))
        trig("Core1", "OPCS", value, "TRUE", hrgs.hrg(root, "Z", "Combined procedures " + root), "Combined")
    pools["procedures"] = proc_triggered
    pools["all_procedures"] = px
    pools["approach_lists"] = lap_lists
    pools["site_lists"] = site_lists
    pools["proc_groups"] = proc_groups[:60]

    # Trauma: diagnoses of two chapters, and the ranked trauma procedures.
    trauma_dx = [d for d in dx if d[0] in "ST"]
    trauma_dx = sorted(rng.sample(trauma_dx, min(420, len(trauma_dx))))
    for k in range(0, len(trauma_dx), 20):
        root = hrgs.root("H")
        for code in trauma_dx[k:k + 20]:
            trig("Core4", "ICD", code, "NatOver64", hrgs.hrg(root, "A", "Multiple trauma in an older patient"), "Older")
            trig("Core4", "ICD", code, "TRUE", hrgs.hrg(root, "B", "Multiple trauma"), "Trauma")
    for code in mtph:
        r2 = hrgs.root("H")
        trig("Core4", "OPCS", code, "NatCcMajor%03d" % rng.randrange(cc_groups), hrgs.hrg(r2, "A", "Trauma procedure with CC"), "CC")
        trig("Core4", "OPCS", code, "TRUE", hrgs.hrg(r2, "B", "Trauma procedure"), "Trauma")
    pools["trauma"] = trauma_dx
    pools["mtph"] = mtph

    # Burns: the area codes of one diagnosis category range, refined by age.
    burn_dx = rng.sample([d for d in dx if d[0] == "T"], 60)
    for k in range(12):
        name = "NatBurnArea%02d" % k
        members = burn_dx[k * 5:(k + 1) * 5]
        for code in members:
            t("Lists", name, code, "1")
        tables.rows["RuleDefs"].append(",".join([name, "DataItemInList", "Diagnosis", "1", "3", "", name]))
        root = hrgs.root("J")
        stage = "NB%02d" % k
        trig("Core7", "Default", "0", name, hrgs.hrg(root, "Z", "Burns area %d" % k), "Burns", "TRUE", stage)
        trig("Core3", "HRG6", stage, "NatChild", hrgs.hrg(root, "C", "Burns area %d in a child" % k), "Child")
        trig("Core3", "HRG6", stage, "NatCcMajor%03d" % k, hrgs.hrg(root, "A", "Burns area %d with CC" % k), "CC")
    pools["burns"] = burn_dx

    # Global exceptions: rare, on a short list of diagnoses.
    for k in range(14):
        name = "NatException%02d" % k
        members = rng.sample(dx, 6)
        for code in members:
            t("Lists", name, code, "1")
        tables.rows["RuleDefs"].append(",".join([name, "DataItemInList", "Diagnosis", "1", "1", "", name]))
        tables.rows["RuleDefs"].append(",".join([name, "DataItemInList", "EpiDur", "2", "4", "", "NatCriticalDays"]))
        trig("Core5", "Default", "0", name, hrgs.hrg(hrgs.root("W"), "Z", "Exception %d" % k), "Exception")
    trig("Core5", "Default", "0", "NatDiedShort", hrgs.hrg(hrgs.root("W"), "Z", "Died within a day"), "Died")

    # PBC of every diagnosis, and the specialties.
    pbcs = ["%02d%s%d" % (n, l, k) for n in range(1, 24) for l in "ABC" for k in (1, 2)]
    for code in dx:
        trig("PBC1", "ICD", code, "TRUE", rng.choice(pbcs), "Programme budgeting")
    for s in specialties:
        trig("Core6", "MAINSPEF", s, "NatChild", hrgs.hrg(hrgs.root("W"), "A", "Child attendance"), "Child")
        trig("Core6", "MAINSPEF", s, "TRUE", hrgs.hrg(hrgs.root("W"), "B", "Attendance"), "Adult")
        if rng.random() < 0.3:
            trig("USPC1", "TRETSPEF", s, "TRUE", hrgs.hrg(hrgs.root("S"), "A", "Palliative care"), "SPC")
        if rng.random() < 0.3:
            trig("USPC2", "TRETSPEF", s, "TRUE", hrgs.hrg(hrgs.root("S"), "B", "Outpatient palliative care"), "SPC")
        if rng.random() < 0.2:
            trig("UNPCC", "TRETSPEF", s, "NatElective", hrgs.hrg(hrgs.root("W"), "Z", "Specialty review"), "Review")

    # Unbundling: procedures of their own for each set, some gated.
    unbundled = {}
    for name in UNBUNDLING_SETS:
        members = rng.sample(px, 380)
        unbundled[name] = members
        root = hrgs.root(rng.choice("LRSVXY"))
        for n, code in enumerate(members):
            if n % 9 == 0:
                trig(name, "OPCS", code, "NatChild", hrgs.hrg(root, "A", name + " child"), "Child", "TRUE")
            if n % 13 == 0:
                trig(name, "OPCS", code, "NatWithProc%03d" % (n % 420), hrgs.hrg(root, "B", name + " with"), "With", "NatOver64")
            trig(name, "OPCS", code, "TRUE", hrgs.hrg(root, "Z" if n % 2 else "C", name), name)
    pools["unbundled"] = unbundled

    # The other modes: more activity codes and pairings.
    for n in range(1, 25):
        for m in range(1, 25):
            if rng.random() < 0.8:
                key = "I %02d+T %02d" % (n, m)
                gate = "NatInfant" if rng.random() < 0.1 else "TRUE"
                trig("EM", "Combination", key, "TRUE", hrgs.hrg(hrgs.root("V"), "Z", "Emergency care"), "Emergency", gate)
    for group in ["10", "20", "30", "60", "70", "80"]:
        trig("EM", "AEPatGroup", group, "TRUE", hrgs.hrg(hrgs.root("V"), "Z", "Patient group"), "Group")
    for mod in ["01", "02", "03", "04", "25"]:
        trig("Renal", "RenalMod", mod, "NrdAnyPositive", hrgs.hrg(hrgs.root("L"), "A", "Dialysis with virus"), "Virus")
        trig("Renal", "RenalMod", mod, "TRUE", hrgs.hrg(hrgs.root("L"), "B", "Dialysis"), "Dialysis")
    for unit in ["02", "03"]:
        trig("ACC1", "ACC_CCUF", unit, "ACCAdvancedResp", hrgs.hrg(hrgs.root("X"), "A", "Critical care"), "Resp")
        trig("ACC1", "ACC_CCUF", unit, "TRUE", hrgs.hrg(hrgs.root("X"), "B", "Critical care"), "Other")
    for activity in ["01", "02", "03", "05", "07", "08", "09", "10"]:
        trig("PCC1", "CCAC", activity, "TRUE", hrgs.hrg(hrgs.root("X"), "Z", "Paediatric care"), "Paediatric")
    for activity in ["04", "07", "08", "10"]:
        trig("NCC1", "CCAC", activity, "TRUE", hrgs.hrg(hrgs.root("X"), "Z", "Neonatal care"), "Neonatal")

    # --- HRG descriptions: every HRG made above, once, and some of other kinds.
    seen = set()
    for code, description in hrgs.codes:
        if code in seen:
            continue
        seen.add(code)
        t("Code", "HRG6", "National", code, description)
        if rng.random() < 0.15:
            t("Code", "HRG5", "National", code[:4], description)
    return tables, pools


def write_tables(tables, plain_dir):
    os.makedirs(plain_dir, exist_ok=True)
    for table in TABLES:
        with open(os.path.join(plain_dir, table + ".csv"), "w", encoding="ascii", newline="\n") as f:
            if table in HEADERS:
                f.write(HEADERS[table] + "\n")
            for row in tables.rows[table]:
                f.write(row + "\n")


# ---------------------------------------------------------------- requests

SOURCES = ["19", "29", "39", "51", "52", "54", "79", "87"]
ELECTIVE = ["11", "12", "13"]
EMERGENCY = ["21", "22", "23", "24", "28", "2A", "2D"]
DESTINATIONS = ["19", "29", "48", "49", "51", "54", "65", "79", "98"]
PROVIDERS = ["RX1", "RX2", "RY4", "RZ7", "R0A", "R1H"]


def dumps(obj):
    return json.dumps(obj, separators=(",", ":"))


def episode_count(rng):
    if rng.random() < 0.8:
        return 1
    if rng.random() < 0.04:
        return rng.randint(10, 100)
    n = 2
    while n < 100 and rng.random() < 0.45:
        n += 1
    return n


def diagnosis_list(rng, pools):
    count = min(20, 1 + int(rng.expovariate(1 / 3.2)))
    r = rng.random()
    if r < 0.01:
        primary = rng.choice(pools["error_dx"])
    elif r < 0.03:
        primary = rng.choice(pools["trauma"])
    elif r < 0.06:
        primary = rng.choice(pools["burns"])
    elif r < 0.995:
        primary = rng.choice(pools["primary"])
    else:
        primary = "Q" + "%03d" % rng.randint(0, 999)  # often not a valid code
    codes = [primary]
    members = rng.choice(pools["cc_members"])
    while len(codes) < count:
        if rng.random() < 0.55:
            codes.append(rng.choice(members))
        elif rng.random() < 0.2:
            codes.append(primary[:3] + rng.choice("0123456789"))
        else:
            codes.append(rng.choice(pools["diagnoses"]))
    if rng.random() < 0.02:
        codes[0] = codes[0].lower()
    return codes


def procedure_list(rng, pools):
    if rng.random() < 0.38:
        return []
    wanted = min(24, 1 + int(rng.expovariate(1 / 2.4)))
    codes = []
    code, shape, a, s, c = rng.choice(pools["procedures"])
    codes.append(code)
    if shape == "approach" and rng.random() < 0.6:
        codes.append(rng.choice(pools["approach_lists"][a]))
    elif shape == "site" and rng.random() < 0.6:
        codes.append(rng.choice(pools["site_lists"][s]))
    elif shape == "chain" and rng.random() < 0.6:
        heads, quals = pools["nested"][c % len(pools["nested"])]
        codes.append(rng.choice(quals))
    while len(codes) < wanted:
        r = rng.random()
        if r < 0.12:
            key, partner, _ = rng.choice(pools["combinations"])
            codes.extend([key, partner])
        elif r < 0.30:
            codes.append(rng.choice(rng.choice(list(pools["unbundled"].values()))))
        elif r < 0.40:
            heads, quals = rng.choice(pools["nested"])
            codes.extend([rng.choice(heads), rng.choice(quals)])
        elif r < 0.50:
            codes.append(rng.choice(rng.choice(pools["site_lists"])))
        elif r < 0.56:
            codes.append(rng.choice(pools["mtph"]))
        elif r < 0.75:
            codes.append(rng.choice(rng.choice(pools["proc_groups"])))
        else:
            codes.append(rng.choice(pools["all_procedures"]))
    return codes[:24]


def apc_requests(rng, pools, count):
    specialties = pools["specialties"]
    for n in range(count):
        episodes = []
        age = rng.choice([rng.randint(0, 17), rng.randint(18, 64), rng.randint(65, 104), rng.randint(30, 90)])
        sex = weighted(rng, [("1", 48), ("2", 51.8), ("9", 0.1), ("0", 0.1)])
        classpat = weighted(rng, [("1", 70), ("2", 27), ("3", 2), ("5", 1)])
        elective = rng.random() < 0.4
        admimeth = rng.choice(ELECTIVE if elective else EMERGENCY)
        admisorc = rng.choice(SOURCES)
        provider = rng.choice(PROVIDERS)
        total = episode_count(rng)
        for k in range(total):
            last = k == total - 1
            main = rng.choice(specialties)
            e = {"Id": "%02d" % (k + 1), "PROCODET": provider, "Age": str(age), "SEX": sex,
                 "CLASSPAT": classpat, "ADMISORC": admisorc, "ADMIMETH": admimeth,
                 "DISDEST": rng.choice(DESTINATIONS) if last else "98",
                 "DISMETH": weighted(rng, [("1", 95), ("4", 3), ("2", 1), ("3", 1)]) if last else "8",
                 "EpiDur": str(0 if classpat == "2" else min(365, int(rng.expovariate(1 / 4.5)))),
                 "MAINSPEF": main, "TRETSPEF": main if rng.random() < 0.85 else rng.choice(specialties),
                 "NEOCARE": "8", "Diagnosis": diagnosis_list(rng, pools), "Procedure": procedure_list(rng, pools)}
            r = rng.random()
            if r < 0.04:
                e["CRITICALCAREDAYS"] = str(rng.randint(1, 6))
            elif r < 0.07:
                e["REHABILITATIONDAYS"] = str(rng.randint(1, 12))
            elif r < 0.09:
                e["SPCDAYS"] = str(rng.randint(0, 5))
            if rng.random() < 0.002:
                e["Age"] = ""
            episodes.append(e)
        yield {"Group": "APC", "Spell": {"Id": "NAPC%07d" % n, "Episodes": episodes}}


def nac_requests(rng, pools, count):
    outpatient = [p[0] for p in pools["procedures"][:1500]]
    specialties = pools["specialties"]
    for n in range(count):
        main = rng.choice(specialties)
        e = {"Id": "1", "Age": str(rng.randint(0, 99)), "SEX": rng.choice("12"), "MAINSPEF": main,
             "TRETSPEF": main if rng.random() < 0.9 else rng.choice(specialties),
             "FIRSTATT": weighted(rng, [("1", 40), ("2", 45), ("3", 10), ("4", 3), ("5", 2)])}
        if rng.random() < 0.35:
            e["Procedure"] = [rng.choice(outpatient) for _ in range(rng.randint(1, 3))]
            if rng.random() < 0.1:
                key, partner, _ = rng.choice(pools["combinations"])
                e["Procedure"] += [key, partner]
        yield {"Group": "NAC", "Spell": {"Id": "NNAC%07d" % n, "Episodes": [e]}}


def em_requests(rng, pools, count):
    for n in range(count):
        e = {"Id": "1", "Age": str(rng.randint(0, 99))}
        if rng.random() < 0.7:
            e["AEPatGroup"] = rng.choice(["10", "20", "30", "40", "50", "60", "70", "80"])
        if rng.random() < 0.85:
            e["Invest"] = ["%02d" % rng.randint(1, 24) for _ in range(rng.randint(1, 4))]
        if rng.random() < 0.85:
            e["Treat"] = ["%02d" % rng.randint(1, 24) for _ in range(rng.randint(1, 4))]
        yield {"Group": "EM", "Spell": {"Id": "NEM%07d" % n, "Episodes": [e]}}


def nrd_requests(rng, pools, count):
    virus = lambda: weighted(rng, [("NEG", 90), ("POS", 4), ("UNK", 5), ("pos", 1)])
    for n in range(count):
        e = {"Id": "1", "RenalMod": weighted(rng, [("01", 2), ("02", 2), ("03", 1), ("04", 1), ("21", 5), ("22", 3),
                                         ("23", 0.2), ("24", 0.2), ("25", 1)]),
             "RenalSite": rng.choice(["01", "02", "03", "11", "12"]), "RenalAccess": rng.choice(["AV", "CV", ""]),
             "HBV": virus(), "HCV": virus(), "HIV": virus(), "Age": str(rng.randint(18, 95))}
        yield {"Group": "NRD", "Spell": {"Id": "NNRD%07d" % n, "Episodes": [e]}}


def date_text(day):
    # Days counted from 1 April 2021 over a 365-day year of 2021-22.
    months = [(2021, 4, 30), (2021, 5, 31), (2021, 6, 30), (2021, 7, 31), (2021, 8, 31), (2021, 9, 30),
              (2021, 10, 31), (2021, 11, 30), (2021, 12, 31), (2022, 1, 31), (2022, 2, 28), (2022, 3, 31),
              (2022, 4, 30), (2022, 5, 31), (2022, 6, 30)]
    for year, month, length in months:
        if day < length:
            return "%04d%02d%02d" % (year, month, day + 1)
        day -= length
    return "20220630"


def acc_requests(rng, pools, count):
    fields = ["BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD", "DSD", "LSD"]
    for n in range(count):
        start = rng.randint(0, 360)
        length = min(30, int(rng.expovariate(1 / 4)))
        e = {"Id": "1", "ACC_CCUF": rng.choice(["01", "01", "01", "02", "03", "04", "05"])}
        for f in fields:
            if rng.random() < 0.8:
                e[f] = str(rng.randint(0, length))
        l2 = rng.randint(0, length)
        e["CCL2D"] = str(l2)
        e["CCL3D"] = str(length - l2)
        e["CC_Start_Date"] = date_text(start)
        e["CC_Discharge_Date"] = date_text(start + length)
        yield {"Group": "ACC", "Spell": {"Id": "NACC%07d" % n, "Episodes": [e]}}


def pcc_requests(rng, pools, count):
    activities = ["04", "13", "06", "52", "53", "57", "58", "99", "07", "01", "02", "03", "05", "08", "09", "10"]
    for n in range(count):
        days = min(99, 1 + int(rng.expovariate(1 / 3)))
        start = rng.randint(0, 300)
        discharge = date_text(start + days - 1)
        dismeth = rng.choice("1111114")
        unit = rng.choice(["01", "02", "03", "04", "05"])
        episodes = []
        for k in range(days):
            e = {"Id": str(k + 1), "CCDate": date_text(start + k), "DISDATE": discharge, "DISMETH": dismeth,
                 "PCC_CCUF": unit, "PROCODET": "RX1",
                 "CCAC": [rng.choice(activities) for _ in range(rng.randint(1, 3))]}
            episodes.append(e)
        yield {"Group": "PCC", "Spell": {"Id": "NPCC%07d" % n, "Episodes": episodes}}


def ncc_requests(rng, pools, count):
    activities = ["01", "02", "03", "09", "05", "06", "99", "07", "04", "08", "10"]
    for n in range(count):
        days = min(99, 1 + int(rng.expovariate(1 / 4)))
        start = rng.randint(0, 300)
        discharge = date_text(start + days - 1)
        gestation = str(rng.choice([rng.randint(24, 36), rng.randint(37, 42), 99]))
        weight = "%.3f" % rng.uniform(0.5, 4.5)
        episodes = []
        for k in range(days):
            e = {"Id": str(k + 1), "CCDate": date_text(start + k), "DISDATE": discharge, "DISMETH": "1",
                 "PROCODET": "RX1", "NCC_CCUF": rng.choice(["01", "01", "02", "03", "13"]),
                 "Age_days": str(min(60, k)), "GestLen": gestation, "PerWt": weight}
            if rng.random() < 0.9:
                e["CCAC"] = [rng.choice(activities) for _ in range(rng.randint(1, 3))]
            episodes.append(e)
        yield {"Group": "NCC", "Spell": {"Id": "NNCC%07d" % n, "Episodes": episodes}}


MODES = [("apc", apc_requests), ("nac", nac_requests), ("em", em_requests), ("nrd", nrd_requests),
         ("acc", acc_requests), ("pcc", pcc_requests), ("ncc", ncc_requests)]


def write_requests(seed, pools, out_dir, counts):
    os.makedirs(out_dir, exist_ok=True)
    for mode, make in MODES:
        # Each mode draws from a generator of its own, so that the count of
        # one mode never changes another mode's requests.
        rng = random.Random("%s-requests-%s" % (seed, mode))
        path = os.path.join(out_dir, mode + ".jsonl")
        with open(path, "w", encoding="ascii", newline="\n") as f:
            for request in make(rng, pools, counts[mode]):
                f.write(dumps(request))
                f.write("\n")


def make_key(seed):
    rng = random.Random("%s-key" % seed)
    return "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(15))


def encipher(varnel, plain_dir, out_dir, key_file):
    for table in TABLES:
        subprocess.run([varnel, "tables", "encrypt", "--key-file", key_file,
                        os.path.join(plain_dir, table + ".csv"), os.path.join(out_dir, table + ".csv.enc")],
                       check=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    source = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(source, "build", "data", "national"),
                        help="the data folder to make (default build/data/national)")
    parser.add_argument("--varnel", default=os.path.join(source, "build", "varnel"),
                        help="the varnel that enciphers the tables (default build/varnel)")
    parser.add_argument("--sample", default=os.path.join(source, "data", "sample"),
                        help="the sample data the set starts from")
    parser.add_argument("--seed", default="2122", help="the seed (default 2122)")
    parser.add_argument("--diagnoses", type=int, default=16000, help="diagnosis codes (default 16000)")
    parser.add_argument("--procedures", type=int, default=11000, help="procedure codes (default 11000)")
    parser.add_argument("--spells", type=int, default=200000, help="admitted-care spells (default 200000)")
    parser.add_argument("--requests", type=int, default=100000,
                        help="requests of each other mode (default 100000)")
    parser.add_argument("--no-requests", action="store_true", help="make only the reference data")
    args = parser.parse_args()

    rng = random.Random("%s-tables" % args.seed)
    tables, pools = build_tables(rng, args.sample, args.diagnoses, args.procedures)
    out = args.out
    plain = os.path.join(out, "plain")
    write_tables(tables, plain)
    os.makedirs(out, exist_ok=True)
    key_file = os.path.join(out, "TableFileKey.txt")
    with open(key_file, "w", encoding="ascii", newline="\n") as f:
        f.write(make_key(args.seed) + "\n")
    encipher(args.varnel, plain, out, key_file)
    counts = {m: args.requests for m, _ in MODES}
    counts["apc"] = args.spells
    # Critical-care spells of many daily records: fewer of them.
    counts["pcc"] = max(1, args.requests // 4)
    counts["ncc"] = max(1, args.requests // 4)
    if not args.no_requests:
        write_requests(args.seed, pools, os.path.join(out, "requests"), counts)
    rows = {t: len(tables.rows[t]) for t in TABLES}
    sys.stderr.write("national data in %s: %d rows (%s), %d diagnosis and %d procedure codes\n" % (
        out, tables.count(), ", ".join("%s %d" % (t, rows[t]) for t in TABLES), len(pools["diagnoses"]),
        len(pools["all_procedures"])))


if __name__ == "__main__":
    main()
