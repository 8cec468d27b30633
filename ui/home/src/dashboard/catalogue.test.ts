import { describe, expect, test } from 'vitest';
import { chosenWidgets, toggleWidget, widgetColumns, type WidgetKey } from './catalogue';

const ALL = ['meetings', 'activity', 'teams', 'quick_actions', 'calendar', 'messages'];

describe('the widgets a member chose', () => {
  test.each([
    ['no dashboard', null, ALL],
    ['a dashboard without widgets', { theme: 'x' }, ALL],
    ['widgets that are not a list', { widgets: 'meetings' }, ALL],
    ['an empty list', { widgets: [] }, []],
    ['keys outside the catalogue', { widgets: ['messages', 'weather', 7, 'meetings'] }, ['messages', 'meetings']],
    ['a key twice', { widgets: ['teams', 'teams'] }, ['teams']],
  ])('%s', (_what, dashboard, expected) => {
    expect(chosenWidgets(dashboard)).toEqual(expected);
  });

  test.each<[WidgetKey[], WidgetKey[], WidgetKey[]]>([
    [['messages', 'meetings'], ['meetings'], ['messages']],
    [
      ['calendar', 'teams', 'meetings', 'quick_actions', 'activity'],
      ['meetings', 'teams', 'calendar'],
      ['activity', 'quick_actions'],
    ],
    [[], [], []],
  ])('%j goes left %j and right %j, in catalogue order', (chosen, left, right) => {
    expect(widgetColumns(chosen)).toEqual({ left, right });
  });

  test.each<[WidgetKey[], WidgetKey, boolean, WidgetKey[]]>([
    [['teams'], 'meetings', true, ['teams', 'meetings']],
    [['teams', 'meetings'], 'teams', false, ['meetings']],
    [['teams'], 'teams', true, ['teams']],
    [['teams'], 'calendar', false, ['teams']],
  ])('the dialog: %j with %s checked=%s gives %j', (list, key, checked, expected) => {
    expect(toggleWidget(list, key, checked)).toEqual(expected);
  });
});
