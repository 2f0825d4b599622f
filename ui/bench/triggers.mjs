// The world's trigger list the rule benchmarks run on: 10,000 triggers in 50 groups plus 500 ungrouped.
const rule = (i, group) => ({
  id: `t${i}`, name: `rule ${i}`, group, pattern: `^pattern ${i}`, enabled: true, case_sensitive: false, match_type: 'regex',
  priority: 100, stop: false, delay_min: 0, delay_max: 0, multiline: false, prompt_only: false,
  action: i % 3 ? { kind: 'send', command: `say ${i}` } : { kind: 'gag' },
});

export const triggers = [
  ...Array.from({ length: 10000 }, (_, i) => rule(i, `group ${i % 50}`)),
  ...Array.from({ length: 500 }, (_, i) => rule(10000 + i, '')),
];
